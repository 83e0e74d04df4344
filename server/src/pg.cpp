/*
 * Wraps libpq so that results and connections free themselves and failed statements become
 * DbError. A caller takes a Lease from the pool and runs statements through it; the Lease's
 * destructor hands the connection back, which wakes one waiting thread. The pool's mutex guards
 * the idle list and the count of connections still to be opened. A Lease points to its pool, so
 * the pool must outlive it.
 */
#include "pg.h"

#include <libpq-fe.h>

namespace korvella::server {

PgResult::PgResult(pg_result* result) : result_(result) {}
PgResult::~PgResult() {
    if (result_) PQclear(result_);
}
// Emptying the source keeps its destructor from clearing the same result a second time.
PgResult::PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }

int PgResult::rows() const { return PQntuples(result_); }

int PgResult::column(const char* name) const {
    const int index = PQfnumber(result_, name);
    if (index < 0) throw DbError(std::string("no column ") + name, "");
    return index;
}

bool PgResult::is_null(int row, const char* name) const { return PQgetisnull(result_, row, column(name)) == 1; }

std::string PgResult::text(int row, const char* name) const {
    const int c = column(name);
    return std::string(PQgetvalue(result_, row, c), static_cast<std::size_t>(PQgetlength(result_, row, c)));
}

// A NULL cell reads as empty text, on which std::stoll throws, so a nullable column needs is_null
// first.
std::int64_t PgResult::integer(int row, const char* name) const { return std::stoll(text(row, name)); }

// PostgreSQL writes booleans as "t" and "f" in text form; NULL reads as false.
bool PgResult::boolean(int row, const char* name) const { return text(row, name) == "t"; }

std::optional<std::string> PgResult::scalar() const {
    if (rows() == 0 || PQgetisnull(result_, 0, 0)) return std::nullopt;
    return std::string(PQgetvalue(result_, 0, 0), static_cast<std::size_t>(PQgetlength(result_, 0, 0)));
}

bool PgResult::ok() const {
    // libpq can return a null result, for example when out of memory; it counts as a failure.
    const ExecStatusType status = result_ ? PQresultStatus(result_) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string PgResult::sqlstate() const {
    const char* state = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

PgConnection::PgConnection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        // The message is copied before PQfinish frees the connection that owns it.
        const std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
        if (conn_) PQfinish(conn_);
        throw DbError("cannot connect to PostgreSQL: " + message, "");
    }
    // Times leave the database in UTC whatever the server's own zone.
    exec("SET TIME ZONE 'UTC'");
    exec("SET client_min_messages TO warning");
}

PgConnection::~PgConnection() { PQfinish(conn_); }

bool PgConnection::healthy() const {
    return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

PgResult PgConnection::exec(const std::string& sql, const PgParams& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    // These pointers borrow from params, which outlives the call; a null pointer is how libpq
    // takes SQL NULL.
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    pg_result* raw = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                  nullptr, nullptr, 0);
    PgResult result(raw);
    if (!result.ok()) throw DbError(PQerrorMessage(conn_), result.sqlstate());
    return result;
}

void PgConnection::exec_script(const std::string& sql) {
    // PQexec accepts several statements in one string, which PQexecParams refuses.
    PgResult result(PQexec(conn_, sql.c_str()));
    if (PQstatus(conn_) != CONNECTION_OK || !result.ok()) throw DbError(PQerrorMessage(conn_), result.sqlstate());
}

void PgConnection::rollback_quietly() noexcept {
    try {
        // Goes to PQexec directly because exec would throw on failure, and the caller is about to
        // rethrow the original error.
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
    } catch (...) {
    }
}

PgPool::PgPool(std::string conninfo, int size) : conninfo_(std::move(conninfo)), unopened_(size) {}

PgPool::Lease PgPool::acquire() {
    std::unique_lock lock(mutex_);
    // Idle, lent and unopened connections together add up to the pool's size, so a wait here means
    // that all are lent out or being opened.
    available_.wait(lock, [&] { return !idle_.empty() || unopened_ > 0; });
    if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(connection));
    }
    // The slot is claimed before unlocking, so a slow connect blocks nobody else and the pool
    // still cannot exceed its size.
    --unopened_;
    lock.unlock();
    try {
        return Lease(*this, std::make_unique<PgConnection>(conninfo_));
    } catch (...) {
        lock.lock();
        // Without returning the slot, each failed connect would shrink the pool for good.
        ++unopened_;
        available_.notify_one();
        throw;
    }
}

void PgPool::give_back(std::unique_ptr<PgConnection> connection) {
    std::lock_guard lock(mutex_);
    // A connection left broken or inside a transaction is dropped; a fresh one replaces it.
    if (connection && connection->healthy())
        idle_.push_back(std::move(connection));
    else
        ++unopened_;
    available_.notify_one();
}

PgPool::Lease::~Lease() {
    // Moving a Lease empties its connection_, so only the final holder gives the connection back.
    if (pool_ && connection_) pool_->give_back(std::move(connection_));
}

}  // namespace korvella::server
