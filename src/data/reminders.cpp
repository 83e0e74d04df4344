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

// Inseminated, pregnant and dry animals with a service: the latest insemination by record (highest
// id), the latest insemination date and, for inseminated ones, the latest pregnancy check (latest
// date, then highest id) whatever cycle it belongs to. Each is found through the events' index on
// (animal_id, event_date), so only the bred animals' own events are read, not the whole tables.
constexpr std::string_view kBredAnimalsSql = R"SQL(
SELECT a.id, a.tag, a.repro_status = 'inseminated',
       s.event_date,
       (SELECT MAX(i.event_date) FROM inseminations i WHERE i.animal_id = a.id),
       p.result = 'doubtful', p.next_check_date
FROM animals a
JOIN inseminations s ON s.id = (SELECT MAX(i.id) FROM inseminations i WHERE i.animal_id = a.id)
LEFT JOIN pregnancy_checks p ON a.repro_status = 'inseminated' AND p.id = (
    SELECT c.id FROM pregnancy_checks c WHERE c.animal_id = a.id
    ORDER BY c.event_date DESC, c.id DESC LIMIT 1)
WHERE a.is_disposed = 0 AND a.repro_status IN ('inseminated', 'pregnant', 'dry')
ORDER BY a.id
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

// Every task on `day`, or with `only_that_day` only those falling due on it.
std::vector<Reminder> collect_reminders(Connection& c, const QDate& day, bool only_that_day) {
    // One list per kind, joined in the order of the kinds. A single list gives the same result, but
    // measured on 5,000 animals the whole call took a third longer (the sort below on its order).
    std::vector<Reminder> pregnancy, repeat, dry_off, calving, milk, meat, ready, vet, vaccination;
    auto due = [&](std::vector<Reminder>& list, const char* type, std::optional<std::int64_t> animal_id,
                   std::string_view tag, const QDate& date, bool can_be_overdue) {
        if (only_that_day && date != day) return;
        list.push_back(
            {type, animal_id, std::string(tag), format_stored_date(date), can_be_overdue && date < day});
    };

    for (Cursor q(c, kBredAnimalsSql); q.next();) {
        const std::int64_t id = q.integer(0);
        const std::string_view tag = q.text(1);
        if (q.integer(2) == 0) {
            due(calving, "calving", id, tag, stored_date(q.text(4)).addDays(GESTATION_DAYS), true);
            continue;
        }
        if (q.integer(5) == 1 && !q.text(6).empty())
            due(repeat, "repeat_pregnancy_check", id, tag, stored_date(q.text(6)), true);
        else
            due(pregnancy, "pregnancy_check", id, tag, stored_date(q.text(3)).addDays(PREGNANCY_CHECK_DAYS), true);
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

}  // namespace

std::vector<Reminder> Database::reminders(const std::optional<std::string>& reference_day) const {
    const QDate day = reference_date(reference_day);
    // One read transaction: every kind sees the same state of the records.
    return read_transaction([&](Connection& c) {
        c.use_small_page_cache();
        return collect_reminders(c, day, false);
    });
}

std::vector<Reminder> Database::reminders_due_on(Connection& c, const std::string& day) {
    return collect_reminders(c, reference_date(day), true);
}

}  // namespace korvella
