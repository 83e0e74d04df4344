#include <sqlite3.h>

#include "constants.h"
#include "core/clock.h"
#include "data/database.h"
#include "data/stored_date.h"

namespace korvella {

namespace {

// SQL function stored_iso_date(text): the date in the form YYYY-MM-DD, or NULL when the text is no
// date, so that a malformed calving date leaves its row alone.
void stored_iso_date(sqlite3_context* context, int, sqlite3_value** args) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const auto date =
        read_stored_date(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(args[0]))));
    if (!date) {
        sqlite3_result_null(context);
        return;
    }
    const std::string iso = format_stored_date(*date);
    sqlite3_result_text(context, iso.c_str(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
}

}  // namespace

void Database::normalize_automatic_statuses() const {
    transaction([](Connection& c) {
        c.use_small_page_cache();  // one pass over the herd
        const int rc =
            sqlite3_create_function_v2(c.handle(), "stored_iso_date", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                       nullptr, stored_iso_date, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(c.handle()), rc);
        c.execute(
            "UPDATE animals SET milk_status = 'milking', "
            "repro_status = CASE WHEN repro_status = 'postpartum' THEN 'open' ELSE repro_status END, "
            "updated_at = ? "
            "WHERE is_disposed = 0 AND milk_status = 'postpartum' AND last_calving_date IS NOT NULL "
            "AND date(stored_iso_date(last_calving_date), '+' || ? || ' days') < ?",
            {Database::now(), std::int64_t{FRESH_COW_DAYS}, clock::today_iso()});
    });
}

}  // namespace korvella
