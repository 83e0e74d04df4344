/*
 * Brings a database up to a list of migrations: under a session-level advisory lock it skips the
 * versions schema_migrations already records and runs the others in list order.
 */
#include "migrations.h"

namespace korvella::server {
namespace {
constexpr const char* kLockKey = "305305";
}

int apply_migrations(PgConnection& db, const std::vector<Migration>& migrations) {
    db.exec("SELECT pg_advisory_lock($1)", {param(kLockKey)});
    int applied = 0;
    try {
        db.exec(
            "CREATE TABLE IF NOT EXISTS schema_migrations (version integer PRIMARY KEY, name text NOT NULL,"
            " applied_at timestamptz NOT NULL DEFAULT now())");
        for (const Migration& m : migrations) {
            if (db.exec("SELECT 1 FROM schema_migrations WHERE version = $1", {param(std::int64_t{m.version})})
                    .rows() > 0)
                continue;
            // The script and its version row commit together, so a failed script leaves no row and
            // is tried again on the next call.
            db.transaction([&] {
                db.exec_script(m.sql);
                db.exec("INSERT INTO schema_migrations (version, name) VALUES ($1, $2)",
                        {param(std::int64_t{m.version}), param(m.name)});
            });
            ++applied;
        }
    } catch (...) {
        // The lock belongs to the session and outlives a rollback, so it is released here as well.
        db.exec("SELECT pg_advisory_unlock($1)", {param(kLockKey)});
        throw;
    }
    db.exec("SELECT pg_advisory_unlock($1)", {param(kLockKey)});
    return applied;
}

}  // namespace korvella::server
