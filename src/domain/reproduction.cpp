/*
 * Records the breeding cycle of female animals: insemination, pregnancy check, dry-off and
 * calving, plus a read-only check for kinship with a chosen bull. Each recording method runs in
 * one transaction: it loads the animal through active_female, validates, inserts the event row,
 * updates the status columns and appends a history entry. An exception at any of these steps
 * therefore undoes the whole event. The events are linked through the status columns and
 * last_calving_date, which calving sets and pregnancy_check reads. Doubts such as an unconfirmed
 * pregnancy come back as warnings and do not stop the recording.
 */
#include "domain/reproduction.h"

#include <algorithm>
#include <set>

#include "constants.h"
#include "core/text.h"
#include "data/stored_date.h"

namespace korvella {
namespace {

constexpr std::array<std::string_view, 2> INSEMINATION_METHODS = {"natural", "synchronization"};
constexpr std::array<std::string_view, 5> CALVING_EASES = {"easy", "normal", "assisted", "difficult",
                                                           "surgery"};

// Shared by dry_off and calving, which return it as a warning and do not throw it.
const char* const NOT_CONFIRMED_PREGNANT = "Животное не подтверждено стельным";

std::optional<Row> find_by_tag(Connection& c, const std::string& tag) {
    return c.fetchone("SELECT * FROM animals WHERE tag = ?", {tag});
}

// Parents, grandparents and great-grandparents as far as they are registered. Each tag is
// expanded once, so a loop in the records cannot keep the walk going.
std::set<std::string> ancestor_tags(Connection& c, const std::string& own_tag) {
    // Holds tags, not rows: a parent that is named on a card but not registered still counts as an
    // ancestor, only its own parents stay unknown.
    std::set<std::string> ancestors;
    std::vector<std::string> frontier{own_tag};
    // The first pass adds the parents of own_tag, the second the grandparents, the third the
    // great-grandparents.
    for (int generation = 0; generation < 3; ++generation) {
        std::vector<std::string> next;
        for (const auto& tag : frontier) {
            const auto row = find_by_tag(c, tag);
            if (!row) continue;
            for (const char* column : {"mother_tag", "father_tag"}) {
                std::string parent = trimmed(row->text(column));
                // A tag met before is not queued again, so an ancestor reached through both
                // parents is looked up once.
                if (parent.empty() || ancestors.count(parent)) continue;
                ancestors.insert(parent);
                next.push_back(std::move(parent));
            }
        }
        frontier = std::move(next);
    }
    // Looped records can name the animal among its own ancestors; it must not be reported as one.
    ancestors.erase(own_tag);
    return ancestors;
}

}  // namespace

int age_in_months(const std::string& birth_iso, const std::string& today) {
    // A birth date later than the given day would give a negative age; it counts as 0.
    return std::max(whole_months(parse_date(birth_iso), parse_date(today)), 0);
}

// Entry check for the methods below. An unknown or archived animal fails in AnimalService::active;
// a male, or a female still listed as calf or fattening, fails here.
Row ReproductionService::active_female(Connection& c, std::int64_t animal_id) const {
    Row animal = animals_.active(c, animal_id, "Архивное животное нельзя использовать в воспроизводстве");
    const std::string type = animal.text("animal_type");
    if (animal.text("sex") != "female" || type == "bull" || type == "calf" || type == "fattening")
        throw DomainError("Операция воспроизводства для этого животного запрещена");
    return animal;
}

std::vector<std::string> ReproductionService::inbreeding_warnings(std::int64_t animal_id,
                                                                  const std::string& bull_tag) const {
    // Only reads, so a plain connection is enough and no transaction is opened.
    Connection c = db_.connect();
    const Row female = active_female(c, animal_id);
    const std::string bull = trimmed(bull_tag);
    std::vector<std::string> warnings;
    // Without a bull there is nothing to compare, but the animal itself has already been checked.
    if (bull.empty()) return warnings;

    const std::string mother = female.text("mother_tag");
    const std::string father = female.text("father_tag");
    // Compares tags only and comes before the lookup, so it also works for a bull that is not
    // registered.
    if (!father.empty() && father == bull) warnings.emplace_back("Выбранный бык указан как отец животного");

    const auto bull_row = find_by_tag(c, bull);
    // The remaining checks need the bull's own card; the warnings found so far are still returned.
    if (!bull_row) return warnings;
    if (bull_row->text("sex") != "male") warnings.emplace_back("Выбранная бирка принадлежит не самцу");
    const std::string bull_mother = bull_row->text("mother_tag");
    const std::string bull_father = bull_row->text("father_tag");
    // The empty test matters: two cards without a mother would otherwise count as having the same
    // one.
    if (!bull_mother.empty() && bull_mother == mother)
        warnings.emplace_back("У животного и быка совпадает мать");
    if (!bull_father.empty() && bull_father == father)
        warnings.emplace_back("У животного и быка совпадает отец");
    if (bull_row->text("tag") == mother)
        warnings.emplace_back("Выбранный бык совпадает с указанным родителем");

    // Looks three generations back on both sides. The direct comparisons above cover shared
    // parents in their own words, and such a parent appears in this list as well.
    const auto female_ancestors = ancestor_tags(c, female.text("tag"));
    const auto bull_ancestors = ancestor_tags(c, bull_row->text("tag"));
    std::string shared;
    // The set is ordered, so the tags are listed in the same order on every call. With ancestors
    // A, B, C and B, C, D the text ends in "B, C".
    for (const auto& tag : female_ancestors) {
        if (!bull_ancestors.count(tag)) continue;
        if (!shared.empty()) shared += ", ";
        shared += tag;
    }
    if (!shared.empty()) warnings.push_back("Общие известные предки: " + shared);
    return warnings;
}

std::int64_t ReproductionService::inseminate(std::int64_t animal_id, const std::string& date,
                                             const std::string& method, const std::string& inseminator,
                                             const std::string& bull_tag, const std::string& dose_lot,
                                             const std::string& synchronization_scheme,
                                             const std::string& note) const {
    return db_.transaction([&](Connection& c) {
        const Row animal = active_female(c, animal_id);
        const std::string day = stored_form(date);
        // Only the category "heifer" has an age limit. Reaching exactly READY_HEIFER_MONTHS is
        // enough, and a heifer without a birth date is not held back, as her age cannot be worked
        // out.
        if (animal.text("animal_type") == "heifer" && !animal.text("birth_date").empty() &&
            age_in_months(animal.text("birth_date"), today_iso()) < READY_HEIFER_MONTHS)
            throw DomainError("Тёлка моложе " + std::to_string(READY_HEIFER_MONTHS) +
                              " месяцев и ещё не готова к осеменению");
        if (!is_one_of(INSEMINATION_METHODS, method)) throw DomainError("Неизвестный метод осеменения");

        const std::int64_t id = c.execute(
            "INSERT INTO inseminations(animal_id, event_date, method, inseminator, bull_tag, dose_lot, "
            "synchronization_scheme, note, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {animal_id, day, method, inseminator, bull_tag, dose_lot, synchronization_scheme, note,
             Database::now()});
        StatusUpdate status;
        // The other fields of StatusUpdate stay unset, so category, milk status and group are not
        // touched.
        status.repro_status = "inseminated";
        animals_.update_status(c, animal_id, status);
        animals_.history(c, animal_id, "insemination", day, {{"bull_tag", bull_tag}, {"method", method}});
        return id;
    });
}

std::int64_t ReproductionService::pregnancy_check(std::int64_t animal_id, const std::string& date,
                                                  const std::string& result, const std::string& note) const {
    return db_.transaction([&](Connection& c) {
        const Row animal = active_female(c, animal_id);
        const std::string day = stored_form(date);
        if (!is_one_of(PREGNANCY_RESULTS, result)) throw DomainError("Неизвестный результат диагностики");

        // Set only for a doubtful result; otherwise the column and the history detail hold NULL.
        std::optional<std::string> next_check;
        StatusUpdate status;
        if (result == "doubtful") {
            // Counted from the day of the check, not from the day it is entered.
            next_check = add_days(day, DOUBTFUL_RECHECK_DAYS);
            // Doubtful means neither pregnant nor open, so she is kept as inseminated until the
            // next check.
            status.repro_status = "inseminated";
        } else if (result == "pregnant") {
            status.repro_status = "pregnant";
            // Only a heifer changes category on a positive result; a cow remains a cow.
            if (animal.text("animal_type") == "heifer") status.animal_type = "pregnant_heifer";
        } else {
            status.repro_status = "open";
        }

        const std::int64_t id = c.execute(
            "INSERT INTO pregnancy_checks(animal_id, event_date, result, next_check_date, note, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {animal_id, day, result, value_or_null(next_check), note, Database::now()});

        if (result == "open") {
            // Services since the last calving, or all of them when she has not calved.
            const Value since = value_or_null(animal.opt_text("last_calving_date"));
            // The dates compare correctly as text because they are stored as YYYY-MM-DD. An
            // insemination on the calving day itself is included.
            const auto count = c.fetchone(
                "SELECT COUNT(*) AS n FROM inseminations WHERE animal_id = ? AND (? IS NULL OR event_date >= ?)",
                {animal_id, since, since});
            // Four inseminations and still open mark her as problematic; three do not. The flag is
            // only ever set here, and a later good result leaves it as it is.
            if (count && count->integer("n") >= 4) status.problematic = true;
        }
        animals_.update_status(c, animal_id, status);

        animals_.history(c, animal_id, "pregnancy_check", day,
                         {{"result", result}, {"next_check_date", value_to_json(value_or_null(next_check))}});
        return id;
    });
}

DryOffResult ReproductionService::dry_off(std::int64_t animal_id, const std::string& date,
                                          const std::string& responsible, const std::string& note) const {
    return db_.transaction([&](Connection& c) {
        const Row animal = active_female(c, animal_id);
        const std::string day = stored_form(date);
        // Either column is enough to refuse, so a second dry-off cannot add another row while she
        // is dry.
        if (animal.text("milk_status") == "dry" || animal.text("repro_status") == "dry")
            throw DomainError("Животное уже находится в сухостое");
        DryOffResult out;
        // Has to be read from the row loaded before update_status, which overwrites repro_status
        // with "dry".
        if (animal.text("repro_status") != "pregnant") out.warnings.emplace_back(NOT_CONFIRMED_PREGNANT);

        out.id = c.execute(
            "INSERT INTO dry_offs(animal_id, event_date, note, created_at, responsible) VALUES (?, ?, ?, ?, "
            "?)",
            {animal_id, day, note, Database::now(), trimmed(responsible)});
        StatusUpdate status;
        status.milk_status = "dry";
        status.repro_status = "dry";
        animals_.update_status(c, animal_id, status);
        animals_.history(c, animal_id, "dry_off", day, {{"warnings", out.warnings}});
        return out;
    });
}

CalvingResult ReproductionService::calving(std::int64_t animal_id, const std::string& date,
                                           const std::string& time, const std::string& ease,
                                           const std::vector<CalfInput>& calves,
                                           const std::string& note) const {
    // The mother's event, the new calf cards and the status change belong together: a fault in the
    // last calf also removes the calving row and the calves inserted before it.
    return db_.transaction([&](Connection& c) {
        const Row mother = active_female(c, animal_id);
        const std::string day = stored_form(date);
        if (!is_one_of(CALVING_EASES, ease)) throw DomainError("Неизвестная лёгкость отёла");
        CalvingResult out;
        if (mother.text("repro_status") != "pregnant") out.warnings.emplace_back(NOT_CONFIRMED_PREGNANT);
        if (calves.empty()) throw DomainError("Нужно указать хотя бы одного телёнка");

        const std::string now = Database::now();
        const std::string mother_tag = mother.text("tag");
        // Inserted before the calves because their rows refer to its id. calf_count includes
        // stillborn calves.
        out.calving_id = c.execute(
            "INSERT INTO calvings(animal_id, event_date, event_time, ease, calf_count, note, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {animal_id, day, time, ease, static_cast<std::int64_t>(calves.size()), note, now});

        for (const auto& calf : calves) {
            const std::string sex = trimmed(calf.sex);
            const std::string tag = trimmed(calf.tag);
            // The sex is required for a stillborn calf too, since it is stored in calving_calves.
            if (sex != "male" && sex != "female")
                throw DomainError("У каждого телёнка должен быть указан пол");
            // Tested separately because check_tag_characters accepts an empty tag. A stillborn
            // calf needs no tag, and one that is given is not stored.
            if (calf.born_alive && tag.empty())
                throw DomainError("У каждого живого телёнка должна быть новая бирка");
            if (calf.born_alive) check_tag_characters(tag);

            // Stays NULL for a stillborn calf, which gets a row in calving_calves but no animal
            // card. Twins with one stillborn give calf_count 2 and a single entry in calf_ids.
            Value calf_id = nullptr;
            if (calf.born_alive) {
                try {
                    // Herd and breed are taken from the mother, and the calving day serves as both
                    // birth and arrival date. The father is left empty, as the calving input does
                    // not name one.
                    calf_id = c.execute(
                        "INSERT INTO animals(tag, animal_type, sex, birth_date, breed, herd_no, group_name, "
                        "mother_tag, father_tag, note, arrival_date, source, milk_status, repro_status, "
                        "photo_path, created_at, updated_at) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {tag, "calf", sex, day, mother.text("breed"), mother.text("herd_no"), "calves",
                         mother_tag, "", "", day, "calving", "", "open", "", now, now});
                } catch (const DatabaseError& e) {
                    // Also catches the same tag given to two calves of this calving, because the
                    // first is already inserted when the second is tried.
                    if (e.is_unique_violation())
                        throw DomainError("Бирка телёнка " + tag + " уже существует");
                    throw;
                }
                out.calf_ids.push_back(std::get<std::int64_t>(calf_id));
            }
            // An unknown birth weight is stored as NULL, not as 0.
            c.execute(
                "INSERT INTO calving_calves(calving_id, calf_animal_id, sex, birth_weight, born_alive) "
                "VALUES (?, ?, ?, ?, ?)",
                {out.calving_id, calf_id, sex, calf.birth_weight ? Value{*calf.birth_weight} : Value{nullptr},
                 std::int64_t{calf.born_alive ? 1 : 0}});
            if (calf.born_alive)
                animals_.history(c, std::get<std::int64_t>(calf_id), "animal_created_at_calving", day,
                                 {{"mother_tag", mother_tag}});
        }

        StatusUpdate status;
        status.milk_status = "postpartum";
        status.repro_status = "postpartum";
        status.group_name = "fresh";
        // Starts a new count of inseminations for the next pregnancy_check.
        status.last_calving_date = day;
        const std::string type = mother.text("animal_type");
        // A first calving turns a heifer into a cow, whether or not a pregnancy was recorded
        // before; for a cow the category is not written.
        if (type == "heifer" || type == "pregnant_heifer") status.animal_type = "cow";
        animals_.update_status(c, animal_id, status);
        animals_.history(c, animal_id, "calving", day,
                         {{"calves", out.calf_ids}, {"warnings", out.warnings}});
        return out;
    });
}

}  // namespace korvella
