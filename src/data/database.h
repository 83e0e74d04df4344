#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "data/value.h"

struct sqlite3;

namespace korvella {

class ChangeRecorder;

inline constexpr int SCHEMA_VERSION = 3;

// An error reported by SQLite; `code` is the extended result code.
class DatabaseError : public std::runtime_error {
  public:
    DatabaseError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }
    bool is_unique_violation() const;

  private:
    int code_;
};

// One open SQLite connection: foreign keys on, 5-second busy wait, its commits logged by table and
// row (data/table_changes). Closed when destroyed.
class Connection {
  public:
    explicit Connection(const std::filesystem::path& file);
    // A connection that another owner opened and closes; this object only uses it.
    static Connection borrowed(sqlite3* handle) { return Connection(handle); }
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one statement; returns the id of the row it inserted, 0 when it inserted none.
    std::int64_t execute(const std::string& sql, const Params& params = {});
    std::optional<Row> fetchone(const std::string& sql, const Params& params = {});
    std::vector<Row> fetchall(const std::string& sql, const Params& params = {});
    // Calls `on_row` for each row without collecting them.
    void each_row(const std::string& sql, const Params& params, const std::function<void(Row&&)>& on_row);
    // Runs several statements without parameters.
    void execute_script(const std::string& sql);
    // For work that reads whole tables once: a page cache small enough to stay in the processor's
    // cache. SQLite's default of 2 MB fills with pages that are never read again, and measured on a
    // five-year farm that made such reads a third slower.
    void use_small_page_cache();

    sqlite3* handle() const { return db_; }
    // True between BEGIN and COMMIT or ROLLBACK.
    bool in_transaction() const;

  private:
    explicit Connection(sqlite3* handle);

    sqlite3* db_ = nullptr;
    bool owned_ = true;
    std::unique_ptr<ChangeRecorder> recorder_;
};

// The schema version a file holds; throws DatabaseError with the message the start shows when it
// is newer than this build reads. Only reads.
int refuse_newer_schema(Connection& c);

struct Reminder {
    std::string type;
    std::optional<std::int64_t> animal_id;
    std::string tag;
    std::string due_date;
    bool overdue = false;
};

// The farm's one store. Every operation opens its own connection and closes it afterwards, so
// no connection is shared between threads and a restore can replace the file at any time.
class Database {
  public:
    // Opens (creating or migrating) the file; without a path the default database file.
    explicit Database(const std::optional<std::filesystem::path>& path = std::nullopt);

    const std::filesystem::path& path() const { return path_; }
    // A new connection; inside `on_one_connection` on the same thread, that one connection.
    Connection connect() const;

    // Runs `work(connection)` with every operation of this object on this thread going to one
    // connection, so that a run of many small operations opens (and parses the schema) once and
    // its transactions can nest: a transaction begun inside another is a savepoint of it. Other
    // threads keep their own connections.
    template <class Work>
    auto on_one_connection(Work&& work) const -> std::invoke_result_t<Work, Connection&> {
        Connection own(path_);
        const SessionScope scope(*this, own);
        return work(own);
    }

    // Runs `work(connection)` in one transaction: commit on normal return, rollback and rethrow on
    // an exception. It takes the write lock at its start (waiting up to 5 seconds like every lock),
    // because a transaction that reads first and upgrades later would fail at once, without waiting,
    // while another thread writes.
    template <class Work>
    auto transaction(Work&& work) const -> std::invoke_result_t<Work, Connection&> {
        return run_transaction("BEGIN IMMEDIATE", std::forward<Work>(work));
    }
    // The same for work that only reads: one consistent view, no write lock.
    template <class Work>
    auto read_transaction(Work&& work) const -> std::invoke_result_t<Work, Connection&> {
        return run_transaction("BEGIN", std::forward<Work>(work));
    }

    std::int64_t execute(const std::string& sql, const Params& params = {}) const;
    std::optional<Row> fetchone(const std::string& sql, const Params& params = {}) const;
    std::vector<Row> fetchall(const std::string& sql, const Params& params = {}) const;

    std::string get_setting(const std::string& key, const std::string& default_value = {}) const;
    void set_setting(const std::string& key, const std::string& value) const;

    // Table name -> rows (column -> value), for the exported tables in their fixed order.
    nlohmann::ordered_json export_all() const;

    // Local time "YYYY-MM-DD HH:MM:SS" from the program's clock.
    static std::string now();
    // JSON text with sorted keys, ", " and ": " separators, non-ASCII written as text.
    static std::string json(const nlohmann::json& value);

    // Ends the post-calving period of cows whose calving lies more than 45 days back.
    void normalize_automatic_statuses() const;
    // Tasks falling due, sorted; `reference_day` "YYYY-MM-DD" (a time part is ignored), default today.
    std::vector<Reminder> reminders(const std::optional<std::string>& reference_day = std::nullopt) const;
    // Only the tasks falling due on `day` itself, read inside a transaction the caller holds so that
    // they show one state with its other reads.
    static std::vector<Reminder> reminders_due_on(Connection& c, const std::string& day);

  private:
    // Makes `connection` the one this object's operations use on this thread while it lives.
    class SessionScope {
      public:
        SessionScope(const Database& db, Connection& connection);
        ~SessionScope();
        SessionScope(const SessionScope&) = delete;
        SessionScope& operator=(const SessionScope&) = delete;

      private:
        const std::filesystem::path* previous_path_;
        sqlite3* previous_handle_;
    };

    template <class Work>
    auto run_transaction(const char* begin, Work&& work) const -> std::invoke_result_t<Work, Connection&> {
        Connection c = connect();
        if (c.in_transaction()) return in_savepoint(c, std::forward<Work>(work));
        return in_transaction(c, begin, std::forward<Work>(work));
    }
    // `work` as a savepoint of the transaction the connection is in: its writes are undone alone
    // when it throws, and kept for the enclosing COMMIT otherwise.
    template <class Work>
    static auto in_savepoint(Connection& c, Work&& work) -> std::invoke_result_t<Work, Connection&> {
        return bracketed(c, "SAVEPOINT nested", "RELEASE nested", undo_savepoint_quietly,
                         std::forward<Work>(work));
    }
    // `work` between `begin` and COMMIT on a connection at hand; rolled back when it throws.
    template <class Work>
    static auto in_transaction(Connection& c, const char* begin, Work&& work)
        -> std::invoke_result_t<Work, Connection&> {
        return bracketed(c, begin, "COMMIT", rollback_quietly, std::forward<Work>(work));
    }
    // `work` between `open` and `close`; `undo` and rethrow when it throws.
    template <class Work>
    static auto bracketed(Connection& c, const char* open, const char* close,
                          void (*undo)(Connection&) noexcept, Work&& work)
        -> std::invoke_result_t<Work, Connection&> {
        c.execute(open);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work, Connection&>>) {
                work(c);
                c.execute(close);
            } else {
                auto result = work(c);
                c.execute(close);
                return result;
            }
        } catch (...) {
            undo(c);
            throw;
        }
    }

    void initialize();
    void copy_before_migration(Connection& c, int from_version) const;
    static void rollback_quietly(Connection& c) noexcept;
    static void undo_savepoint_quietly(Connection& c) noexcept;

    std::filesystem::path path_;
    bool is_default_ = false;
};

// Copies a whole database with SQLite's online backup, all pages in one step, into a new file. A
// scratch copy, thrown away afterwards, is written without journal and without syncing.
void copy_database(Connection& source, const std::filesystem::path& target, bool scratch = false);

// JSON value of a stored cell.
nlohmann::json value_to_json(const Value& v);

}  // namespace korvella
