/*
 * Writes single calving, dry-off and milking rows with bound parameters, so a test can lay out a
 * herd's history without going through the program's services.
 */
#include "support/analytics_fixture.h"

namespace korvella::testing {

// Ease is always 'normal'; the calf count is widened to the 64-bit integer passed as a parameter.
std::int64_t AnalyticsTest::calve(std::int64_t animal_id, const std::string& date, int calf_count) {
    return db().execute(
        "INSERT INTO calvings(animal_id, event_date, ease, calf_count, created_at) VALUES (?, ?, 'normal', ?, ?)",
        {animal_id, date, std::int64_t{calf_count}, Database::now()});
}

std::int64_t AnalyticsTest::dry(std::int64_t animal_id, const std::string& date) {
    return db().execute("INSERT INTO dry_offs(animal_id, event_date, created_at) VALUES (?, ?, ?)",
                        {animal_id, date, Database::now()});
}

std::int64_t AnalyticsTest::milk(std::int64_t animal_id, const std::string& date, double daily_total) {
    return db().execute(
        "INSERT INTO milk_controls(animal_id, event_date, daily_total, created_at) VALUES (?, ?, ?, ?)",
        {animal_id, date, daily_total, Database::now()});
}

}  // namespace korvella::testing
