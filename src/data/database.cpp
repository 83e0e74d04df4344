/*
 * Opens SQLite connections, runs statements and transactions on them, brings a file up to the
 * current schema, and copies or exports whole databases. Operations of a Database get their
 * connection from connect(): a new one, or the thread's session connection when the thread-local
 * pair below names the same file. A borrowed connection shares the session's open transaction,
 * which is how run_transaction comes to choose a savepoint over a second BEGIN. Constructing a
 * Database prepares the folders, checks the stored version, runs the base script, copies an older
 * file, migrates it and then normalizes statuses, in that order.
 */
#include "data/database.h"

#include <sqlite3.h>

#include "core/clock.h"
#include "core/folders.h"
#include "core/paths.h"
#include "core/text.h"
#include "data/cursor.h"
#include "data/schema.h"
#include "data/table_changes.h"

namespace korvella {
namespace fs = std::filesystem;

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The connection of the innermost on_one_connection of this thread, and its file. Keyed by the
// file, not the object: a copy of the Database on the same thread must not open a second
// connection that would wait for the first one's write lock.
thread_local const fs::path* session_path = nullptr;
// Set and restored together with session_path by SessionScope. The path pointer refers to a member
// of the Database, so that object must outlive the scope.
thread_local sqlite3* session_handle = nullptr;

// Writes objects and arrays by hand to get ", " and ": " on a single line, and leaves keys and
// scalars to the library for escaping. Keys come out sorted because nlohmann::json stores them so:
// {"b":[1,2],"a":null} becomes {"a": null, "b": [1, 2]}. Invalid UTF-8 is replaced instead of
// throwing.
void dump_json(const nlohmann::json& v, std::string& out) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : v.items()) {
            if (!first) out += ", ";
            first = false;
            out += nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            out += ": ";
            dump_json(item, out);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ", ";
            first = false;
            dump_json(item, out);
        }
        out += ']';
    } else {
        out += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

// A file without the meta table, or without a version row in it, counts as version 1. That
// includes a new, empty file, which therefore also passes through the migrations above 1.
int stored_schema_version(Connection& c) {
    if (!c.fetchone("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'")) return 1;
    const auto row = c.fetchone("SELECT value FROM meta WHERE key = 'schema_version'");
    return row ? static_cast<int>(row->integer("value")) : 1;
}

}  // namespace

int refuse_newer_schema(Connection& c) {
    const int version = stored_schema_version(c);
    if (version > SCHEMA_VERSION)
        throw DatabaseError("База создана более новой версией Korvella 305: " + std::to_string(version) +
                                " > " + std::to_string(SCHEMA_VERSION),
                            0);
    return version;
}

bool DatabaseError::is_unique_violation() const {
    // These are extended codes; the plain SQLITE_CONSTRAINT would not tell a duplicate from a
    // failed foreign key or NOT NULL.
    return code_ == SQLITE_CONSTRAINT_UNIQUE || code_ == SQLITE_CONSTRAINT_PRIMARYKEY;
}

Connection::Connection(const fs::path& file) {
    const int rc = sqlite3_open_v2(utf8_path(file).c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and the message belongs to
        // it, so it is copied before the handle is closed.
        const std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError("unable to open database file " + file.string() + ": " + msg, rc);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // SQLite keeps this setting per connection and ignores it inside a transaction, so it is set
    // on each newly opened connection before any BEGIN.
    execute_script("PRAGMA foreign_keys = ON");
    recorder_ = std::make_unique<ChangeRecorder>(db_, file);
}

// No settings and no recorder here: the owner made them when it opened the handle. `owned_` being
// false keeps the destructor from closing it.
Connection::Connection(sqlite3* handle) : db_(handle), owned_(false) {}

Connection::~Connection() {
    // The recorder was built on this handle and must go first; left to the member's own
    // destruction, it would go after the close.
    recorder_.reset();
    if (owned_) sqlite3_close_v2(db_);
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// A negative size is in KiB, so this is 256 KiB. On a borrowed handle the setting stays in force
// for the owner's later work too.
void Connection::use_small_page_cache() { execute_script("PRAGMA cache_size = -256"); }

std::int64_t Connection::execute(const std::string& sql, const Params& params) {
    // SQLite remembers the last inserted id for the whole connection; without this reset an UPDATE
    // would return the id of some earlier INSERT.
    sqlite3_set_last_insert_rowid(db_, 0);
    Cursor cursor(*this, sql, params);
    // Rows are stepped over and dropped, so that a statement that yields rows also runs to its
    // end.
    while (cursor.next()) {
    }
    return sqlite3_last_insert_rowid(db_);
}

std::optional<Row> Connection::fetchone(const std::string& sql, const Params& params) {
    Cursor cursor(*this, sql, params);
    if (!cursor.next()) return std::nullopt;
    return Row(cursor.column_names(), cursor.values());
}

std::vector<Row> Connection::fetchall(const std::string& sql, const Params& params) {
    std::vector<Row> rows;
    each_row(sql, params, [&](Row&& r) { rows.push_back(std::move(r)); });
    return rows;
}

void Connection::each_row(const std::string& sql, const Params& params,
                          const std::function<void(Row&&)>& on_row) {
    Cursor cursor(*this, sql, params);
    std::shared_ptr<const std::vector<std::string>> names;
    while (cursor.next()) {
        // Read once and shared: a thousand rows point to one list of names.
        if (!names) names = cursor.column_names();
        on_row(Row(names, cursor.values()));
    }
}

void Connection::execute_script(const std::string& sql) {
    char* err = nullptr;
    // Stops at the first failing statement. Those before it stay in effect unless the caller has
    // wrapped the script in a transaction, as initialize() does.
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw DatabaseError(msg, sqlite3_extended_errcode(db_));
    }
}

Database::Database(const std::optional<fs::path>& path) {
    // Giving the default path explicitly counts as giving none, so the copies made before a
    // migration go to the same folder either way.
    is_default_ = !path || *path == default_database_path();
    path_ = path ? *path : default_database_path();
    if (is_default_) ensure_directories();
    // SQLite creates a missing file but not a missing folder, so this comes before initialize()
    // opens the file.
    if (path_.has_parent_path()) ensure_folder(path_.parent_path());
    initialize();
}

Connection Database::connect() const {
    if (session_path != nullptr && *session_path == path_) return Connection::borrowed(session_handle);
    return Connection(path_);
}

// Keeps the outer pair, so that scopes can nest, even for different files, and each one restores
// what it found.
Database::SessionScope::SessionScope(const Database& db, Connection& connection)
    : previous_path_(session_path), previous_handle_(session_handle) {
    session_path = &db.path_;
    session_handle = connection.handle();
}

Database::SessionScope::~SessionScope() {
    session_path = previous_path_;
    session_handle = previous_handle_;
}

void Database::undo_savepoint_quietly(Connection& c) noexcept {
    // Some failures (a full disk, an I/O error) end the whole transaction; then there is no
    // savepoint left to undo.
    if (!c.in_transaction()) return;
    // ROLLBACK TO undoes the writes but leaves the savepoint open; RELEASE then removes it. Nested
    // levels share one name, and SQLite takes the innermost match, so only this level is undone.
    sqlite3_exec(c.handle(), "ROLLBACK TO nested", nullptr, nullptr, nullptr);
    sqlite3_exec(c.handle(), "RELEASE nested", nullptr, nullptr, nullptr);
}

void Database::rollback_quietly(Connection& c) noexcept {
    // SQLite may already have rolled back by itself after a severe error, and then there is no
    // transaction left to end.
    if (!sqlite3_get_autocommit(c.handle())) sqlite3_exec(c.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::initialize() {
    std::error_code ec;
    // Must be asked before connect(), which creates the file. A missing or zero-length file holds
    // nothing worth copying before a migration.
    const bool existed = fs::exists(path_, ec) && fs::file_size(path_, ec) > 0;
    {
        Connection c = connect();
        // A newer file is refused before anything touches it.
        const int current = refuse_newer_schema(c);
        // One transaction for the whole script: one disk sync instead of one per table. On a
        // current file every statement finds its table and nothing is written.
        in_transaction(c, "BEGIN IMMEDIATE", [](Connection& c) { c.execute_script(schema::BASE_SCRIPT); });
        // A current file already holds its version; storing it again would cost a synced commit at
        // every start.
        if (current < SCHEMA_VERSION) {
            // Taken after the base script has committed and before the first migration statement,
            // so the copy still holds the old version's data.
            if (existed) copy_before_migration(c, current);
            in_transaction(c, "BEGIN IMMEDIATE", [current](Connection& c) {
                for (const auto& migration : schema::migrations()) {
                    // From version 2, a migration to 2 is skipped and one to 3 runs. All of them
                    // share one transaction with their version numbers, so a failure leaves the
                    // file at the version it had.
                    if (migration.to_version <= current) continue;
                    for (const auto& statement : migration.statements) c.execute(statement);
                    c.execute("INSERT OR REPLACE INTO meta(key, value) VALUES ('schema_version', ?)",
                              {std::to_string(migration.to_version)});
                }
            });
        }
    }
    normalize_automatic_statuses();
}

void Database::copy_before_migration(Connection& c, int from_version) const {
    const fs::path folder = is_default_ ? backups_dir() : path_.parent_path() / "backups";
    ensure_folder(folder);
    // A file at version 2 gives a name beginning with BEFORE_MIGRATION_v2_, followed by the time
    // stamp.
    copy_database(c, folder / ("BEFORE_MIGRATION_v" + std::to_string(from_version) + "_" +
                               clock::file_stamp() + ".sqlite"));
}

void copy_database(Connection& source, const fs::path& target, bool scratch) {
    sqlite3* dest = nullptr;
    int rc = sqlite3_open_v2(utf8_path(target).c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    // The result is ignored because these settings only save time; the copy works without them.
    if (rc == SQLITE_OK && scratch)
        sqlite3_exec(dest, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source.handle(), "main");
        if (backup) {
            // -1 copies all remaining pages in this one call, so no other writer can change the
            // source between steps.
            const int step = sqlite3_backup_step(backup, -1);
            rc = sqlite3_backup_finish(backup);
            // Finishing does not report a step that stopped on a busy or locked database, so the
            // step's own code is kept; otherwise an incomplete copy would pass for a good one.
            if (step != SQLITE_DONE && rc == SQLITE_OK) rc = step;
        } else {
            // SQLite leaves the reason for a failed backup start in the destination connection.
            rc = sqlite3_errcode(dest);
        }
    }
    // The text belongs to `dest`, so it is copied before the close.
    const std::string msg =
        dest && sqlite3_errcode(dest) != SQLITE_OK ? sqlite3_errmsg(dest) : sqlite3_errstr(rc);
    sqlite3_close_v2(dest);
    if (rc != SQLITE_OK)
        throw DatabaseError("Cannot copy the database to " + target.string() + ": " + msg, rc);
}

std::int64_t Database::execute(const std::string& sql, const Params& params) const {
    // Even a single statement takes the write lock up front; inside a transaction on the session
    // connection it becomes a savepoint of that one.
    return transaction([&](Connection& c) { return c.execute(sql, params); });
}

std::optional<Row> Database::fetchone(const std::string& sql, const Params& params) const {
    // The temporary connection lasts until the end of this statement, and the returned row holds
    // its own copies of the cells.
    return connect().fetchone(sql, params);
}

std::vector<Row> Database::fetchall(const std::string& sql, const Params& params) const {
    return connect().fetchall(sql, params);
}

std::string Database::get_setting(const std::string& key, const std::string& default_value) const {
    const auto row = fetchone("SELECT value FROM settings WHERE key = ?", {key});
    // The default stands in only for a missing key; an empty stored value is returned as it is.
    return row ? row->text("value") : default_value;
}

void Database::set_setting(const std::string& key, const std::string& value) const {
    execute(
        "INSERT INTO settings(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
        "excluded.value",
        {key, value});
}

nlohmann::json value_to_json(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return nullptr;
}

nlohmann::ordered_json Database::export_all() const {
    static const char* const kTables[] = {
        "animals",         "animal_history", "inseminations",       "pregnancy_checks",  "dry_offs",
        "calvings",        "calving_calves", "milk_controls",       "milk_daily",        "treatments",
        "treatment_drugs", "vaccinations",   "animal_vaccinations", "vaccination_plans", "disposals",
        "sync_outbox"};
    // The ordered type keeps insertion order, so tables follow the list above and columns follow
    // the query; plain json would sort both by name.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    Connection c = connect();
    for (const char* table : kTables) {
        auto rows = nlohmann::ordered_json::array();
        // Table names come from the fixed list above, never from outside.
        c.each_row(std::string("SELECT * FROM ") + table, {}, [&](const Row& r) {
            nlohmann::ordered_json obj = nlohmann::ordered_json::object();
            for (std::size_t i = 0; i < r.size(); ++i) obj[r.columns()[i]] = value_to_json(r[i]);
            rows.push_back(std::move(obj));
        });
        out[table] = std::move(rows);
    }
    return out;
}

std::string Database::now() { return clock::now_timestamp(); }

std::string Database::json(const nlohmann::json& value) {
    std::string out;
    dump_json(value, out);
    return out;
}

}  // namespace korvella
