/*
 * Wraps one SQLite prepared statement from compiling to finalizing. The constructor prepares the
 * SQL and binds its parameters, next() steps through the result, and the cell readers look
 * straight into SQLite's current row. A cell may therefore be read only after next() has returned
 * true, while the column count and names are available from construction on. Failures of prepare,
 * bind and step end in throw_sqlite, which turns them into a DatabaseError.
 */
#include "data/cursor.h"

#include <sqlite3.h>

#include "data/database.h"

namespace korvella {
namespace {

// With a handle, the message and extended code come from the connection, so a caller can tell one
// constraint failure from another; without one, only the generic text for `rc` remains.
[[noreturn]] void throw_sqlite(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw DatabaseError(msg ? msg : "database error", db ? sqlite3_extended_errcode(db) : rc);
}

}  // namespace

Cursor::Cursor(Connection& c, std::string_view sql, const Params& params) : db_(c.handle()) {
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) throw_sqlite(db_, rc);
    // SQLite runs a statement with unbound parameters as if they were NULL, so a statement with
    // two "?" and one value is refused here.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt_)) {
        sqlite3_finalize(stmt_);
        throw DatabaseError("Incorrect number of bindings supplied", SQLITE_RANGE);
    }
    // The destructor does not run for an object whose constructor throws, so the statement has to
    // be finalized here.
    try {
        // SQLite counts parameters from 1: params[0] goes to index 1.
        for (std::size_t i = 0; i < params.size(); ++i) bind(static_cast<int>(i + 1), params[i]);
    } catch (...) {
        sqlite3_finalize(stmt_);
        throw;
    }
}

Cursor::~Cursor() { sqlite3_finalize(stmt_); }

bool Cursor::next() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_sqlite(db_, rc);
}

int Cursor::column_count() const { return sqlite3_column_count(stmt_); }

Cursor::Kind Cursor::kind(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER: return Kind::Integer;
        case SQLITE_FLOAT: return Kind::Real;
        case SQLITE_NULL: return Kind::Null;
        default: return Kind::Text;
    }
}

bool Cursor::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Cursor::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double Cursor::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string_view Cursor::text(int column) const {
    // The text must be fetched before its length, because the fetch may convert the cell: an
    // integer 42 becomes "42", and the byte count is then 2.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // A NULL cell reads as an empty view, just like an empty string; is_null() tells them apart.
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::shared_ptr<const std::vector<std::string>> Cursor::column_names() const {
    auto names = std::make_shared<std::vector<std::string>>();
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) names->emplace_back(sqlite3_column_name(stmt_, i));
    return names;
}

std::vector<Value> Cursor::values() const {
    const int n = sqlite3_column_count(stmt_);
    std::vector<Value> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        switch (kind(i)) {
            case Kind::Integer: out.emplace_back(integer(i)); break;
            case Kind::Real: out.emplace_back(real(i)); break;
            case Kind::Null: out.emplace_back(nullptr); break;
            // Copied, because the view from text() dies with the next step.
            case Kind::Text: out.emplace_back(std::string(text(i))); break;
        }
    }
    return out;
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the parameters need not outlive the constructor.
// A value that is no string, integer or double is bound as NULL.
void Cursor::bind(int index, const Value& v) {
    int rc = SQLITE_OK;
    if (const auto* s = std::get_if<std::string>(&v))
        rc = sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else if (const auto* i = std::get_if<std::int64_t>(&v))
        rc = sqlite3_bind_int64(stmt_, index, *i);
    else if (const auto* d = std::get_if<double>(&v))
        rc = sqlite3_bind_double(stmt_, index, *d);
    else
        rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) throw_sqlite(db_, rc);
}

}  // namespace korvella
