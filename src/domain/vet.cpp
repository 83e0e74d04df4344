/*
 * Keeps treatments, vaccinations and vaccination plans. A treatment belongs to one animal and sets
 * its vet_control mark. A vaccination is one row linked to many animals, picked by id or by herd
 * and group, and it writes a history entry for each animal and a follow-up plan when a next date
 * is given. vaccination checks its texts and dates before it opens the transaction, so only the
 * choice of animals and the writes run inside.
 */
#include "domain/vet.h"

#include <algorithm>
#include <unordered_set>

#include "constants.h"
#include "core/text.h"

namespace korvella {
namespace {

// Rows per multi-row statement; far below SQLite's limit of bound parameters.
constexpr std::size_t CHUNK = 400;

// "(?, ?), (?, ?), ..." for `rows` rows of `width` parameters.
std::string placeholders(std::size_t rows, std::size_t width) {
    // Two rows of width 3 give "(?, ?, ?), (?, ?, ?)".
    std::string row = "(";
    for (std::size_t i = 0; i < width; ++i) row += i ? ", ?" : "?";
    row += ")";
    std::string out;
    // The extra 2 per row is room for the ", " between rows.
    out.reserve(rows * (row.size() + 2));
    for (std::size_t i = 0; i < rows; ++i) {
        if (i) out += ", ";
        out += row;
    }
    return out;
}

// Every id names an active animal; the ids are distinct.
bool all_active(Connection& c, const std::vector<std::int64_t>& ids) {
    // 900 ids are checked in chunks of 400, 400 and 100. An empty list runs no query and counts as
    // all active, so the caller must test for emptiness itself.
    for (std::size_t start = 0; start < ids.size(); start += CHUNK) {
        const std::size_t n = std::min(CHUNK, ids.size() - start);
        Params params(ids.begin() + static_cast<std::ptrdiff_t>(start),
                      ids.begin() + static_cast<std::ptrdiff_t>(start + n));
        // With width 1 the text is "(?), (?)"; removing the brackets leaves the plain "?, ?" that
        // the IN list needs.
        std::string marks = placeholders(n, 1);
        std::erase(marks, '(');
        std::erase(marks, ')');
        const auto row = c.fetchone(
            "SELECT COUNT(*) AS n FROM animals WHERE is_disposed = 0 AND id IN (" + marks + ")", params);
        // COUNT sees each matching animal once, so a repeated id would make the count fall short
        // of n and look like an unknown animal.
        if (!row || row->integer("n") != static_cast<std::int64_t>(n)) return false;
    }
    return true;
}

void insert_links(Connection& c, std::int64_t vaccination_id, const std::vector<std::int64_t>& ids) {
    for (std::size_t start = 0; start < ids.size(); start += CHUNK) {
        const std::size_t n = std::min(CHUNK, ids.size() - start);
        Params params;
        // Each link binds two values, so a full chunk carries 800 parameters.
        params.reserve(2 * n);
        for (std::size_t i = start; i < start + n; ++i) {
            params.emplace_back(vaccination_id);
            params.emplace_back(ids[i]);
        }
        c.execute("INSERT INTO animal_vaccinations(vaccination_id, animal_id) VALUES " + placeholders(n, 2),
                  params);
    }
}

}  // namespace

std::int64_t VetService::treatment(std::int64_t animal_id, const std::string& visit_date,
                                   const std::string& disease_system, const std::string& diagnosis,
                                   const std::vector<DrugRecord>& drugs, int withdrawal_milk_days,
                                   int withdrawal_meat_days, const std::string& responsible,
                                   const std::string& outcome, const std::string& note) const {
    return db_.transaction([&](Connection& c) {
        // Called for its refusal only; the returned row is not needed.
        animals_.active(c, animal_id, "Архивному животному нельзя добавить лечение");
        const std::string diagnosis_text = trimmed(diagnosis);
        if (diagnosis_text.empty()) throw DomainError("Диагноз обязателен");
        if (!is_one_of(DISEASE_SYSTEMS, disease_system)) throw DomainError("Неизвестная система заболевания");
        // An empty outcome means none yet.
        if (!outcome.empty() && !is_one_of(TREATMENT_OUTCOMES, outcome))
            throw DomainError("Неизвестный исход лечения");
        // Blank entries count towards the limit too, although they are skipped when the drugs are
        // stored.
        if (drugs.size() > static_cast<std::size_t>(MAX_TREATMENT_DRUGS))
            throw DomainError("Разрешено не более 10 препаратов");
        if (withdrawal_milk_days < 0 || withdrawal_meat_days < 0)
            throw DomainError("Срок ожидания не может быть отрицательным");

        const std::string day = stored_form(visit_date);
        std::optional<std::string> milk_until;
        std::optional<std::string> meat_until;
        // Zero days means no waiting period, and the date stays NULL. A visit on 2024-03-01 with 5
        // days for milk gives 2024-03-06.
        if (withdrawal_milk_days != 0) milk_until = add_days(day, withdrawal_milk_days);
        if (withdrawal_meat_days != 0) meat_until = add_days(day, withdrawal_meat_days);

        const std::string now = Database::now();
        const std::int64_t id = c.execute(
            "INSERT INTO treatments(animal_id, visit_date, disease_system, diagnosis, withdrawal_milk_days, "
            "withdrawal_meat_days, milk_until, meat_until, responsible, outcome, note, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {animal_id, day, disease_system, diagnosis_text, std::int64_t{withdrawal_milk_days},
             std::int64_t{withdrawal_meat_days}, value_or_null(milk_until), value_or_null(meat_until),
             responsible, outcome, note, now});

        std::int64_t position = 0;
        for (const auto& drug : drugs) {
            // Raised before the blank check, so positions match the caller's list: with a blank
            // second entry, three drugs are stored as 1 and 3.
            ++position;
            const std::string name = trimmed(drug.name);
            if (name.empty()) continue;
            c.execute(
                "INSERT INTO treatment_drugs(treatment_id, position, name, dose, route, duration, unit) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {id, position, name, drug.dose, drug.route, drug.duration, drug.unit});
        }

        // Only "recovered" lifts the vet control; any other outcome, including none yet, puts the
        // animal under it.
        c.execute("UPDATE animals SET vet_control = ?, updated_at = ? WHERE id = ?",
                  {std::int64_t{outcome == "recovered" ? 0 : 1}, now, animal_id});

        animals_.history(c, animal_id, "treatment", day,
                         {{"diagnosis", diagnosis},
                          {"milk_until", value_to_json(value_or_null(milk_until))},
                          {"meat_until", value_to_json(value_or_null(meat_until))}});
        return id;
    });
}

VaccinationResult VetService::vaccination(const std::string& event_date, const std::string& disease,
                                          const std::string& vaccine, const std::string& lot,
                                          const std::string& responsible, const std::string& scope,
                                          const std::optional<std::vector<std::int64_t>>& animal_ids,
                                          const std::string& herd_no, const std::string& group_name,
                                          const std::optional<std::string>& next_date,
                                          const std::string& note) const {
    if (!is_one_of(VACCINATION_SCOPES, scope)) throw DomainError("Неизвестный режим вакцинации");
    // Kept as a QDate as well as text, so that the next date can be compared as a date and not by
    // its spelling.
    const QDate date = parse_date(event_date);
    const std::string day = iso_date(date);
    const std::string disease_text = trimmed(disease);
    if (disease_text.empty()) throw DomainError("Заболевание обязательно");
    const std::string vaccine_text = trimmed(vaccine);
    if (vaccine_text.empty()) throw DomainError("Название вакцины обязательно");
    std::optional<std::string> next;
    // No date and an empty one both mean that no follow-up is planned.
    if (next_date && !next_date->empty()) {
        const QDate next_day = parse_date(*next_date);
        // The same day is refused too.
        if (next_day <= date) throw DomainError("Следующая вакцинация должна быть позже текущей");
        next = iso_date(next_day);
    }
    const std::string herd = trimmed(herd_no);
    const std::string group = trimmed(group_name);
    // One of the two is enough. With neither, the query below would have no filter and take every
    // active animal.
    if (scope == "group" && herd.empty() && group.empty())
        throw DomainError("Для групповой вакцинации нужен номер стада или группа");

    return db_.transaction([&](Connection& c) {
        std::vector<std::int64_t> ids;
        if (scope == "individual") {
            std::unordered_set<std::int64_t> seen;
            // all_active relies on distinct ids, and a repeated one would link the animal twice.
            // The first appearance is kept, so 7, 3, 7 becomes 7, 3. A missing list is treated as
            // empty.
            for (const auto id : animal_ids.value_or(std::vector<std::int64_t>{}))
                if (seen.insert(id).second) ids.push_back(id);
            if (!all_active(c, ids))
                throw DomainError("Архивных или неизвестных животных вакцинировать нельзя");
        } else {
            std::string sql = "SELECT id FROM animals WHERE is_disposed = 0";
            Params params;
            // Herd and group narrow each other: when both are given, an animal must match both.
            // Outside the group scope neither filters.
            if (scope == "group" && !herd.empty()) {
                sql += " AND herd_no = ?";
                params.emplace_back(herd);
            }
            if (scope == "group" && !group.empty()) {
                sql += " AND group_name = ?";
                params.emplace_back(group);
            }
            c.each_row(sql + " ORDER BY id", params, [&](const Row& r) { ids.push_back(r.integer("id")); });
        }
        // Catches an empty id list, which passes all_active, as well as a herd or group without
        // active animals.
        if (ids.empty()) throw DomainError("Не выбраны животные для вакцинации");

        // Shared by the vaccination, the history entries and the plan, so everything written for
        // this event carries one time.
        const std::string now = Database::now();
        const std::int64_t id = c.execute(
            "INSERT INTO vaccinations(event_date, disease, vaccine, lot, responsible, herd_no, scope, note, "
            "created_at, group_name, next_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {day, disease_text, vaccine_text, trimmed(lot), trimmed(responsible), herd, scope, note, now,
             group, value_or_null(next)});
        // Must come before the history statement, which takes its animals from these links.
        insert_links(c, id, ids);
        // Every vaccinated animal gets the same details, in the order of its link.
        c.execute(
            "INSERT INTO animal_history(animal_id, event_type, event_date, details_json, created_at) "
            "SELECT animal_id, ?, ?, ?, ? FROM animal_vaccinations WHERE vaccination_id = ? ORDER BY id",
            {"vaccination", day, Database::json({{"disease", disease}, {"lot", lot}, {"vaccine", vaccine}}),
             now, id});
        // The plan repeats the scope, herd and group of this vaccination and starts as not
        // completed.
        if (next)
            c.execute(
                "INSERT INTO vaccination_plans(disease, vaccine, planned_date, scope, herd_no, responsible, "
                "note, "
                "completed, created_at, group_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {disease_text, vaccine_text, *next, scope, herd, trimmed(responsible),
                 std::string(VACCINATION_PLAN_NOTE), std::int64_t{0}, now, group});
        // The count is of distinct animals, after repeated ids were dropped.
        return VaccinationResult{id, static_cast<int>(ids.size())};
    });
}

std::int64_t VetService::add_plan(const PlanInput& plan) const {
    if (!is_one_of(VACCINATION_SCOPES, plan.scope)) throw DomainError("Неизвестный режим вакцинации");
    // Gives a plan entered by hand the same date form as one created by vaccination.
    const std::string day = stored_form(plan.planned_date);
    return db_.execute(
        "INSERT INTO vaccination_plans(disease, vaccine, planned_date, scope, herd_no, group_name, "
        "responsible, note, completed, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
        {plan.disease, plan.vaccine, day, plan.scope, plan.herd_no, plan.group_name, plan.responsible,
         plan.note, Database::now()});
}

void VetService::complete_plan(std::int64_t plan_id) const {
    // The lookup and the update share a transaction, so the plan cannot disappear between them.
    db_.transaction([&](Connection& c) {
        // A plan removed meanwhile (a restore, say) must not count as done.
        if (!c.fetchone("SELECT id FROM vaccination_plans WHERE id = ?", {plan_id}))
            throw DomainError("План вакцинации не найден");
        // Completing a plan again is accepted and moves completed_at to the later time.
        c.execute("UPDATE vaccination_plans SET completed = 1, completed_at = ? WHERE id = ?",
                  {Database::now(), plan_id});
    });
}

}  // namespace korvella
