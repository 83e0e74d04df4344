#include <algorithm>
#include <string_view>
#include <unordered_map>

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

// Inseminated, pregnant and dry animals. Their latest insemination and latest pregnancy check are
// found in one plain read of each event table, grouped here: the tables have no index on animal_id,
// and grouping them in SQL sorts every record first, which took most of the time of the whole call.
constexpr std::string_view kBredAnimalsSql = R"SQL(
SELECT id, tag, repro_status FROM animals
WHERE is_disposed = 0 AND repro_status IN ('inseminated', 'pregnant', 'dry')
ORDER BY id
)SQL";

constexpr std::string_view kInseminationsSql = "SELECT animal_id, id, event_date FROM inseminations";
constexpr std::string_view kPregnancyChecksSql =
    "SELECT animal_id, id, event_date, result, next_check_date FROM pregnancy_checks";

struct BredAnimal {
    std::int64_t id = 0;
    std::string tag;
    bool inseminated = false;  // else pregnant or dry
    // The latest insemination by record (highest id), and the latest insemination date.
    std::int64_t service_id = 0;
    std::string service_date;
    std::string latest_service_date;
    // The latest pregnancy check (latest date, then highest id), whatever cycle it belongs to.
    std::int64_t check_id = 0;
    std::string check_date;
    bool check_doubtful = false;
    std::string next_check_date;

    bool serviced() const { return service_id != 0; }
    bool checked() const { return check_id != 0; }
};

std::vector<BredAnimal> bred_animals(Connection& c) {
    std::vector<BredAnimal> animals;
    std::unordered_map<std::int64_t, std::size_t> index;
    for (Cursor q(c, kBredAnimalsSql); q.next();) {
        index.emplace(q.integer(0), animals.size());
        BredAnimal& animal = animals.emplace_back();
        animal.id = q.integer(0);
        animal.tag = q.text(1);
        animal.inseminated = q.text(2) == "inseminated";
    }
    const auto find = [&](std::int64_t animal_id) -> BredAnimal* {
        const auto at = index.find(animal_id);
        return at == index.end() ? nullptr : &animals[at->second];
    };
    for (Cursor q(c, kInseminationsSql); q.next();) {
        BredAnimal* a = find(q.integer(0));
        if (!a) continue;
        const std::int64_t id = q.integer(1);
        const std::string_view date = q.text(2);
        if (!a->serviced() || date > a->latest_service_date) a->latest_service_date = date;
        if (id > a->service_id) {
            a->service_id = id;
            a->service_date = date;
        }
    }
    for (Cursor q(c, kPregnancyChecksSql); q.next();) {
        BredAnimal* a = find(q.integer(0));
        if (!a || !a->inseminated) continue;
        const std::int64_t id = q.integer(1);
        const std::string_view date = q.text(2);
        if (a->checked() && (date < a->check_date || (date == a->check_date && id < a->check_id))) continue;
        a->check_id = id;
        a->check_date = date;
        a->check_doubtful = q.text(3) == "doubtful";
        a->next_check_date = q.text(4);
    }
    return animals;
}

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

    for (const BredAnimal& a : bred_animals(c)) {
        if (!a.serviced()) continue;
        if (!a.inseminated) {
            due(calving, "calving", a.id, a.tag, stored_date(a.latest_service_date).addDays(GESTATION_DAYS),
                true);
            continue;
        }
        if (a.check_doubtful && !a.next_check_date.empty())
            due(repeat, "repeat_pregnancy_check", a.id, a.tag, stored_date(a.next_check_date), true);
        else
            due(pregnancy, "pregnancy_check", a.id, a.tag,
                stored_date(a.service_date).addDays(PREGNANCY_CHECK_DAYS), true);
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
