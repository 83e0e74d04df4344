#include "data/reminders.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "constants.h"
#include "core/clock.h"
#include "data/cursor.h"
#include "data/stored_date.h"

namespace korvella {

namespace {

// A stored optional date: nothing when NULL or empty, else the date (a malformed one throws).
std::optional<QDate> optional_date(const Cursor& q, int column) {
    const std::string_view t = q.text(column);
    if (t.empty()) return std::nullopt;
    return stored_date(t);
}

// Inseminated animals with a service: the latest insemination by record (highest id) and the latest
// pregnancy check (latest date, then highest id) whatever cycle it belongs to. Both are found through
// the events' index on (animal_id, event_date), so only these animals' own events are read.
constexpr std::string_view kInseminatedSql = R"SQL(
SELECT a.id, a.tag, s.event_date, p.result = 'doubtful', p.next_check_date
FROM animals a
JOIN inseminations s ON s.id = (SELECT MAX(i.id) FROM inseminations i WHERE i.animal_id = a.id)
LEFT JOIN pregnancy_checks p ON p.id = (
    SELECT c.id FROM pregnancy_checks c WHERE c.animal_id = a.id
    ORDER BY c.event_date DESC, c.id DESC LIMIT 1)
WHERE a.is_disposed = 0 AND a.repro_status = 'inseminated'
ORDER BY a.id
)SQL";

// Pregnant and dry animals with their latest insemination date (NULL without a service), read from
// the index alone: a query of its own, since the checks and the latest record are not needed here.
constexpr std::string_view kBredSql = R"SQL(
SELECT a.id, a.tag, (SELECT MAX(i.event_date) FROM inseminations i WHERE i.animal_id = a.id)
FROM animals a
WHERE a.is_disposed = 0 AND a.repro_status IN ('pregnant', 'dry')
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

// The kinds in the order their lists are joined before the final sort.
enum Kind {
    kPregnancyCheck,
    kRepeatCheck,
    kDryOff,
    kCalving,
    kMilkWithdrawal,
    kMeatWithdrawal,
    kReady,
    kVetControl,
    kVaccination,
    kKindCount
};
constexpr std::array<const char*, kKindCount> kKindNames = {
    "pregnancy_check", "repeat_pregnancy_check", "dry_off",     "calving",    "milk_withdrawal",
    "meat_withdrawal", "ready_insemination",     "vet_control", "vaccination"};
using Kinds = std::bitset<kKindCount>;

Kinds kinds_named(const std::vector<std::string_view>& names) {
    Kinds kinds;
    for (const std::string_view name : names) {
        const auto* found = std::find(kKindNames.begin(), kKindNames.end(), name);
        if (found == kKindNames.end())
            throw std::invalid_argument("unknown reminder kind: " + std::string(name));
        kinds.set(static_cast<std::size_t>(found - kKindNames.begin()));
    }
    return kinds;
}

QDate reference_date(const std::optional<std::string>& reference_day) {
    if (!reference_day) return clock::local_now().date();
    const std::string_view text(*reference_day);
    return stored_date(text.substr(0, std::min(text.find_first_of(" T"), text.size())));
}

// Every task of the `wanted` kinds on `day`, or with `only_that_day` only those falling due on it.
std::vector<Reminder> collect_reminders(Connection& c, const QDate& day, bool only_that_day,
                                        const Kinds& wanted) {
    // One list per kind, joined in the order of the kinds. A single list gives the same result, but
    // measured on 5,000 animals the whole call took a third longer (the sort below on its order).
    std::array<std::vector<Reminder>, kKindCount> lists;
    auto due = [&](Kind kind, std::optional<std::int64_t> animal_id, std::string_view tag, const QDate& date,
                   bool can_be_overdue) {
        if (only_that_day && date != day) return;
        lists[kind].push_back({kKindNames[kind], animal_id, std::string(tag), format_stored_date(date),
                               can_be_overdue && date < day});
    };
    auto any = [&wanted](std::initializer_list<Kind> kinds) {
        return std::any_of(kinds.begin(), kinds.end(), [&wanted](Kind kind) { return wanted[kind]; });
    };

    if (any({kPregnancyCheck, kRepeatCheck})) {
        for (Cursor q(c, kInseminatedSql); q.next();) {
            if (q.integer(3) == 1 && !q.text(4).empty()) {
                if (wanted[kRepeatCheck])
                    due(kRepeatCheck, q.integer(0), q.text(1), stored_date(q.text(4)), true);
            } else if (wanted[kPregnancyCheck]) {
                due(kPregnancyCheck, q.integer(0), q.text(1),
                    stored_date(q.text(2)).addDays(PREGNANCY_CHECK_DAYS), true);
            }
        }
    }
    if (wanted[kCalving]) {
        for (Cursor q(c, kBredSql); q.next();)
            if (!q.is_null(2))
                due(kCalving, q.integer(0), q.text(1), stored_date(q.text(2)).addDays(GESTATION_DAYS), true);
    }
    if (any({kDryOff, kReady, kVetControl})) {
        for (Cursor q(c, kAnimalsSql); q.next();) {
            const std::int64_t id = q.integer(0);
            const std::string_view tag = q.text(1);
            if (wanted[kDryOff] && q.text(2) != "dry") {
                if (const auto calved = optional_date(q, 3))
                    due(kDryOff, id, tag, calved->addDays(LACTATION_TARGET_DAYS), true);
            }
            if (wanted[kReady] && q.text(4) == "heifer" && q.text(5) == "female" && q.text(6) == "open") {
                const auto born = optional_date(q, 7);
                if (born && whole_months(*born, day) >= READY_HEIFER_MONTHS) due(kReady, id, tag, day, false);
            }
            if (wanted[kVetControl] && q.integer(8) == 1) due(kVetControl, id, tag, day, false);
        }
    }
    if (any({kMilkWithdrawal, kMeatWithdrawal})) {
        for (Cursor q(c, kWithdrawalsSql); q.next();) {
            if (const auto until = optional_date(q, 2); wanted[kMilkWithdrawal] && until && *until >= day)
                due(kMilkWithdrawal, q.integer(0), q.text(1), *until, false);
            if (const auto until = optional_date(q, 3); wanted[kMeatWithdrawal] && until && *until >= day)
                due(kMeatWithdrawal, q.integer(0), q.text(1), *until, false);
        }
    }
    if (wanted[kVaccination]) {
        for (Cursor q(c, kPlansSql); q.next();)
            due(kVaccination, std::nullopt, q.text(0), stored_date(q.text(1)), true);
    }

    std::size_t total = 0;
    for (const auto& list : lists) total += list.size();
    std::vector<Reminder> out;
    out.reserve(total);
    for (auto& list : lists) std::move(list.begin(), list.end(), std::back_inserter(out));
    std::stable_sort(out.begin(), out.end(), [](const Reminder& a, const Reminder& b) {
        if (a.due_date != b.due_date) return a.due_date < b.due_date;
        if (a.type != b.type) return a.type < b.type;
        return a.tag < b.tag;
    });
    return out;
}

// The tasks of the `wanted` kinds on `day` (a time part ignored), read in one transaction so that
// every kind sees the same state of the records.
std::vector<Reminder> read_reminders(const Database& db, const std::optional<std::string>& reference_day,
                                     const Kinds& wanted) {
    const QDate day = reference_date(reference_day);
    return db.read_transaction([&](Connection& c) {
        c.use_small_page_cache();
        return collect_reminders(c, day, false, wanted);
    });
}

}  // namespace

std::vector<Reminder> Database::reminders(const std::optional<std::string>& reference_day) const {
    return read_reminders(*this, reference_day, Kinds().set());
}

std::vector<Reminder> Database::reminders_due_on(Connection& c, const std::string& day) {
    return collect_reminders(c, reference_date(day), true, Kinds().set());
}

std::vector<Reminder> reminders_of_kinds(const Database& db, const std::vector<std::string_view>& kinds,
                                         const std::optional<std::string>& reference_day) {
    return read_reminders(db, reference_day, kinds_named(kinds));
}

}  // namespace korvella
