/*
 * Records milk yields in two tables, one row per cow and day and one row per day for the farm.
 * Both paths bring the date to its stored form, refuse negative or non-finite figures, derive a
 * total or an average and then write with an upsert. The conflict target of each upsert relies on
 * that single date form: "2024-6-1" and "2024-06-01" must meet in the same row.
 */
#include "domain/milk.h"

#include <algorithm>
#include <cmath>

namespace korvella {

namespace {

// Infinity would pass the comparison alone, so isfinite is needed as well.
bool finite_non_negative(double value) { return std::isfinite(value) && value >= 0; }

// Farm use, sold and rejected milk must account for the whole yield, up to rounding of the entries.
bool balances(double total, double accounted) {
    // Finite parts can still overflow to infinity when added. The tolerance would then be infinite
    // too, and the comparison below would accept the figures.
    if (!std::isfinite(accounted)) return false;
    // The fixed 0.001 applies up to 1,000,000; above that the relative part takes over, giving
    // 0.01 at 10,000,000. So 1000 against 999.9995 balances, while 1000 against 999.9 does not.
    const double tolerance = std::max(0.001, 1e-9 * std::max(std::fabs(total), std::fabs(accounted)));
    return std::fabs(total - accounted) <= tolerance;
}

}  // namespace

std::int64_t MilkService::control_milking(std::int64_t animal_id, const std::string& event_date,
                                          double morning, double midday, double evening,
                                          std::optional<double> daily_total, const std::string& note) const {
    return db_.transaction([&](Connection& c) {
        return control_milking(c, animal_id, event_date, morning, midday, evening, daily_total, note);
    });
}

std::int64_t MilkService::control_milking(Connection& c, std::int64_t animal_id, const std::string& event_date,
                                          double morning, double midday, double evening,
                                          std::optional<double> daily_total, const std::string& note) const {
    const Row animal = animals_.active(c, animal_id, "Архивному животному нельзя записать доение");
    if (animal.text("animal_type") != "cow")
        throw DomainError("Контрольное доение доступно только коровам");
    // Stored as YYYY-MM-DD so that one cow has one record per day whatever the spelling.
    const std::string date = stored_form(event_date);
    for (const double yield : {morning, midday, evening})
        if (!finite_non_negative(yield))
            throw DomainError("Удой должен быть конечным неотрицательным числом");

    double total = 0;
    if (!daily_total) {
        // Zero counts as not given: 10, 0 and 8 make two milkings and a total of 18, while 10, 0
        // and 0 are refused.
        const int given = (morning > 0) + (midday > 0) + (evening > 0);
        if (given < 2) throw DomainError("Укажите минимум два доения или готовую суточную сумму");
        total = morning + midday + evening;
        // Yields that are finite one by one can overflow in the sum.
        if (!std::isfinite(total)) throw DomainError("Удой должен быть конечным неотрицательным числом");
    } else {
        if (!std::isfinite(*daily_total) || *daily_total <= 0)
            throw DomainError("Суточная сумма должна быть конечным числом больше нуля");
        // A given total is stored as it is; the single yields are saved beside it and may all be
        // zero.
        total = *daily_total;
    }
    // On replacement created_at is not in the SET list, so it keeps the time of the first entry.
    return c.execute(
        "INSERT INTO milk_controls(animal_id, event_date, morning, midday, evening, daily_total, note, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(animal_id, event_date) DO UPDATE SET morning = excluded.morning, "
        "midday = excluded.midday, evening = excluded.evening, daily_total = excluded.daily_total, "
        "note = excluded.note",
        {animal_id, date, morning, midday, evening, total, note, Database::now()});
}

void MilkService::daily(const std::string& event_date, double total_milk, std::int64_t milking_cows,
                        double farm_use, double realized, const std::string& note,
                        double sanitary_reject) const {
    const std::string date = stored_form(event_date);
    for (const double value : {total_milk, farm_use, realized, sanitary_reject})
        if (!finite_non_negative(value))
            throw DomainError("Значения молока должны быть конечными и неотрицательными");
    if (milking_cows < 0) throw DomainError("Значения молока должны быть конечными и неотрицательными");
    if (!balances(total_milk, farm_use + realized + sanitary_reject))
        throw DomainError("Общий удой должен равняться расходу на ферму плюс реализации");
    // Zero milking cows is valid input and gives an average of 0 instead of a division by zero.
    const double average = milking_cows > 0 ? total_milk / static_cast<double>(milking_cows) : 0.0;
    const std::string now = Database::now();
    // Replacing a day renews updated_at but leaves created_at from the first save.
    db_.execute(
        "INSERT INTO milk_daily(event_date, total_milk, milking_cows, avg_per_cow, farm_use, realized, "
        "sanitary_reject, note, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(event_date) DO UPDATE SET total_milk = excluded.total_milk, "
        "milking_cows = excluded.milking_cows, avg_per_cow = excluded.avg_per_cow, farm_use = "
        "excluded.farm_use, "
        "realized = excluded.realized, sanitary_reject = excluded.sanitary_reject, note = excluded.note, "
        "updated_at = excluded.updated_at",
        {date, total_milk, milking_cows, average, farm_use, realized, sanitary_reject, note, now, now});
}

}  // namespace korvella
