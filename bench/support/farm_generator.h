#pragma once

#include <cstdint>
#include <string>

#include "data/database.h"

namespace korvella::bench {

struct FarmOptions {
    int active_animals = 5000;
    // Animals already in the archive (disposed), on top of the active ones.
    int archived_animals = 500;
    // Monthly control milkings per milking cow, going back this many months.
    int milk_control_months = 12;
    // Days of bulk-milk balance going back from `today`.
    int milk_daily_days = 365;
    int vaccination_plans = 40;
    // 0 keeps the amounts above. N > 0 makes a farm with N years of records: control milkings
    // through every lactation that began within them, the daily balance of every day, treatments
    // and herd vaccinations spread over the whole span.
    int history_years = 0;
    // The farm's "today": every generated date lies on or before it, except plans and withdrawals.
    std::string today = "2024-06-15";
    unsigned seed = 305;
};

struct FarmSummary {
    std::int64_t animals = 0;
    std::int64_t active = 0;
    std::int64_t inseminations = 0;
    std::int64_t pregnancy_checks = 0;
    std::int64_t dry_offs = 0;
    std::int64_t calvings = 0;
    std::int64_t treatments = 0;
    std::int64_t milk_controls = 0;
    std::int64_t history = 0;
};

// Fills an empty database with a farm: cows in every stage of the lactation and pregnancy cycle
// with their earlier lactations, heifers of all ages, pregnant heifers, calves, fattening stock and
// bulls; inseminations, pregnancy checks (some doubtful), dry-offs, calvings with their calves,
// treatments with milk and meat withdrawals, vaccinations, vaccination plans, control milkings,
// the daily milk balance, history entries and an archive of disposed animals. The rows are written
// by direct inserts in one transaction; the same options and seed give the same farm.
// The farm of five real years: the default herd with `history_years` 5.
FarmOptions five_year_farm();

FarmSummary generate_farm(const Database& db, const FarmOptions& options = {});

}  // namespace korvella::bench
