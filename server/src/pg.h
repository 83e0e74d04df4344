#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace korvella::server {

// A failed statement or connection; `sqlstate` is PostgreSQL's five-character code ("" when the
// connection itself failed).
class DbError : public std::runtime_error {
  public:
    DbError(const std::string& message, std::string sqlstate)
        : std::runtime_error(message), sqlstate_(std::move(sqlstate)) {}
    const std::string& sqlstate() const { return sqlstate_; }
    bool unique_violation() const { return sqlstate_ == "23505"; }

  private:
    std::string sqlstate_;
};

// One statement parameter, sent as text; nullopt is SQL NULL.
using PgParam = std::optional<std::string>;
using PgParams = std::vector<PgParam>;

inline PgParam param(std::int64_t v) { return std::to_string(v); }
inline PgParam param(bool v) { return std::string(v ? "true" : "false"); }
inline PgParam param(const std::string& v) { return v; }
inline PgParam param(const char* v) { return std::string(v); }

// The rows of a statement, every cell read as text.
class PgResult {
  public:
    explicit PgResult(pg_result* result);
    ~PgResult();
    PgResult(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PgResult& operator=(PgResult&&) = delete;

    int rows() const;
    bool empty() const { return rows() == 0; }
    bool is_null(int row, const char* column) const;
    std::string text(int row, const char* column) const;
    std::int64_t integer(int row, const char* column) const;
    bool boolean(int row, const char* column) const;
    // The text of the single cell of a one-row result, nullopt when there is no row.
    std::optional<std::string> scalar() const;
    bool ok() const;
    std::string sqlstate() const;

  private:
    int column(const char* name) const;
    pg_result* result_;
};

class PgConnection {
  public:
    explicit PgConnection(const std::string& conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    PgResult exec(const std::string& sql, const PgParams& params = {});
    // Several statements without parameters (a migration).
    void exec_script(const std::string& sql);
    bool healthy() const;

    // Runs `work` between BEGIN and COMMIT; ROLLBACK when it throws.
    template <class Work>
    auto transaction(Work&& work) {
        exec("BEGIN");
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                exec("COMMIT");
            } else {
                auto result = work();
                exec("COMMIT");
                return result;
            }
        } catch (...) {
            rollback_quietly();
            throw;
        }
    }

  private:
    void rollback_quietly() noexcept;
    pg_conn* conn_;
};

// A fixed number of connections shared by the request threads of this process. It holds no
// state of the service: a connection only carries statements.
class PgPool {
  public:
    PgPool(std::string conninfo, int size);

    class Lease {
      public:
        Lease(PgPool& pool, std::unique_ptr<PgConnection> connection)
            : pool_(&pool), connection_(std::move(connection)) {}
        Lease(Lease&&) = default;
        ~Lease();
        PgConnection* operator->() const { return connection_.get(); }
        PgConnection& operator*() const { return *connection_; }

      private:
        PgPool* pool_;
        std::unique_ptr<PgConnection> connection_;
    };

    Lease acquire();

  private:
    void give_back(std::unique_ptr<PgConnection> connection);

    std::string conninfo_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    int unopened_;
};

}  // namespace korvella::server
