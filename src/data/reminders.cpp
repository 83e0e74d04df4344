#include <algorithm>
#include <string_view>

#include "constants.h"
#include "core/clock.h"
#include "data/cursor.h"
#include "data/database.h"
#include "data/stored_date.h"

namespace korvella {

namespace {

// A stored optional date: nothing when NULL or empty, else the date (a malformed one throws).
std::optional<QDate> optional_date(const Cursor& q, int column) {
    const std::string_view t = q.text(column);
    if (t.empty()) return std::nullopt;
    return stored_date(t);
}

// Inseminated, pregnant and dry animals, their latest insemination and their latest pregnancy
// check come from three set-based queries, each ordered by animal, merged in one pass. The event
// tables have no index on animal_id: each is read once and grouped, never searched per animal.
constexpr std::string_view kBredAnimalsSql = R"SQL(
SELECT id, tag, repro_status FROM animals
WHERE is_disposed = 0 AND repro_status IN ('inseminated', 'pregnant', 'dry')
ORDER BY id
)SQL";

// Per animal: the date of the latest insemination by record (highest id) and the latest date.
constexpr std::string_view kLastInseminationSql = R"SQL(
SELECT li.animal_id, i.event_date, li.last_date
FROM (SELECT animal_id, MAX(id) AS last_id, MAX(event_date) AS last_date FROM inseminations GROUP BY animal_id) li
JOIN inseminations i ON i.id = li.last_id
ORDER BY li.animal_id
)SQL";

// Per inseminated animal: its latest pregnancy check (latest date, then highest id), whatever
// cycle that check belongs to.
constexpr std::string_view kLastCheckSql = R"SQL(
SELECT animal_id, result, next_check_date FROM (
    SELECT animal_id, result, next_check_date,
           ROW_NUMBER() OVER (PARTITION BY animal_id ORDER BY event_date DESC, id DESC) AS position
    FROM pregnancy_checks
    WHERE animal_id IN (SELECT id FROM animals WHERE is_disposed = 0 AND repro_status = 'inseminated'))
WHERE position = 1
ORDER BY animal_id
)SQL";

// Active animals that may owe a dry-off, a first insemination or a veterinary control.
constexpr std::string_view kAnimalsSql = R"SQL(
SELECT id, tag, milk_status, last_calving_date, animal_type, sex, repro_status, birth_date, vet_control
FROM animals
WHERE is_disposed = 0
  AND ((last_calving_date IS NOT NULL AND milk_status <> 'dry')
       OR (animal_type = 'heifer' AND sex = 'female' AND repro_status = 'open' AND birth_date IS NOT NULL)
       OR vet_control = 1)
ORDER BY id
)SQL";

constexpr std::string_view kWithdrawalsSql = R"SQL(
SELECT a.id, a.tag, t.milk_until, t.meat_until
FROM treatments t JOIN animals a ON a.id = t.animal_id
WHERE a.is_disposed = 0 AND (t.milk_until IS NOT NULL OR t.meat_until IS NOT NULL)
ORDER BY t.id
)SQL";

constexpr std::string_view kPlansSql = R"SQL(
SELECT disease, planned_date FROM vaccination_plans WHERE completed = 0 ORDER BY id
)SQL";

QDate reference_date(const std::optional<std::string>& reference_day) {
    if (!reference_day) return clock::local_now().date();
    const std::string_view text(*reference_day);
    return stored_date(text.substr(0, std::min(text.find_first_of(" T"), text.size())));
}

}  // namespace

std::vector<Reminder> Database::reminders(const std::optional<std::string>& reference_day) const {
    const QDate day = reference_date(reference_day);

    // One list per kind, joined in the order of the kinds. A single list gives the same result, but
    // measured on 5,000 animals the whole call took a third longer (the sort below on its order).
    std::vector<Reminder> pregnancy, repeat, dry_off, calving, milk, meat, ready, vet, vaccination;
    auto due = [&](std::vector<Reminder>& list, const char* type, std::optional<std::int64_t> animal_id,
                   std::string_view tag, const QDate& date, bool can_be_overdue) {
        list.push_back(
            {type, animal_id, std::string(tag), format_stored_date(date), can_be_overdue && date < day});
    };

    // One read transaction: every kind sees the same state of the records.
    read_transaction([&](Connection& c) {
        {
            Cursor bred(c, kBredAnimalsSql), services(c, kLastInseminationSql), checks(c, kLastCheckSql);
            bool more_services = services.next();
            bool more_checks = checks.next();
            while (bred.next()) {
                const std::int64_t id = bred.integer(0);
                while (more_services && services.integer(0) < id) more_services = services.next();
                if (!more_services || services.integer(0) != id) continue;  // never inseminated
                if (bred.text(2) != "inseminated") {
                    due(calving, "calving", id, bred.text(1),
                        stored_date(services.text(2)).addDays(GESTATION_DAYS), true);
                    continue;
                }
                while (more_checks && checks.integer(0) < id) more_checks = checks.next();
                const bool checked = more_checks && checks.integer(0) == id;
                const std::optional<QDate> next_check =
                    checked && checks.text(1) == "doubtful" ? optional_date(checks, 2) : std::nullopt;
                if (next_check)
                    due(repeat, "repeat_pregnancy_check", id, bred.text(1), *next_check, true);
                else
                    due(pregnancy, "pregnancy_check", id, bred.text(1),
                        stored_date(services.text(1)).addDays(PREGNANCY_CHECK_DAYS), true);
            }
        }
        for (Cursor q(c, kAnimalsSql); q.next();) {
            const std::int64_t id = q.integer(0);
            const std::string_view tag = q.text(1);
            if (q.text(2) != "dry") {
                if (const auto calved = optional_date(q, 3))
                    due(dry_off, "dry_off", id, tag, calved->addDays(LACTATION_TARGET_DAYS), true);
            }
            if (q.text(4) == "heifer" && q.text(5) == "female" && q.text(6) == "open") {
                const auto born = optional_date(q, 7);
                if (born && whole_months(*born, day) >= READY_HEIFER_MONTHS)
                    due(ready, "ready_insemination", id, tag, day, false);
            }
            if (q.integer(8) == 1) due(vet, "vet_control", id, tag, day, false);
        }
        for (Cursor q(c, kWithdrawalsSql); q.next();) {
            if (const auto until = optional_date(q, 2); until && *until >= day)
                due(milk, "milk_withdrawal", q.integer(0), q.text(1), *until, false);
            if (const auto until = optional_date(q, 3); until && *until >= day)
                due(meat, "meat_withdrawal", q.integer(0), q.text(1), *until, false);
        }
        for (Cursor q(c, kPlansSql); q.next();)
            due(vaccination, "vaccination", std::nullopt, q.text(0), stored_date(q.text(1)), true);
    });

    std::vector<Reminder> out;
    out.reserve(pregnancy.size() + repeat.size() + dry_off.size() + calving.size() + milk.size() +
                meat.size() + ready.size() + vet.size() + vaccination.size());
    for (auto* list : {&pregnancy, &repeat, &dry_off, &calving, &milk, &meat, &ready, &vet, &vaccination})
        std::move(list->begin(), list->end(), std::back_inserter(out));
    std::stable_sort(out.begin(), out.end(), [](const Reminder& a, const Reminder& b) {
        if (a.due_date != b.due_date) return a.due_date < b.due_date;
        if (a.type != b.type) return a.type < b.type;
        return a.tag < b.tag;
    });
    return out;
}

}  // namespace korvella
