/*
 * Gives herd tests a database in a private data root under a pinned clock, with helpers that
 * prepare rows and check refusals. add_animal goes through the service and its rules, while the
 * insert helpers and dispose write SQL directly, so a test can build states without those rules.
 * expect_refused joins refusal() with a full export before and after, so a refused operation must
 * also leave the data unchanged.
 */
#include "support/herd_fixture.h"

#include <gtest/gtest.h>

#include "domain/animals.h"

namespace korvella::testing {

// Only DomainError is turned into text; another exception passes through and fails the test.
std::string refusal(const std::function<void()>& work) {
    try {
        work();
    } catch (const DomainError& e) {
        return e.what();
    }
    return "";
}

// The DomainError handler stands first so that a herd rule gives false even if that type derives
// from std::invalid_argument. Work that succeeds gives false as well.
bool date_error(const std::function<void()>& work) {
    try {
        work();
    } catch (const DomainError&) {
        return false;
    } catch (const std::invalid_argument&) {
        return true;
    }
    return false;
}

// The database is opened without a path, so the data root has to be redirected before it is built.
void HerdTest::SetUp() {
    DataRootTest::SetUp();
    pin(kToday);
    db_ = std::make_unique<Database>();
}

// The database closes here, while the clock is still pinned and before the temporary folder goes
// away with the fixture.
void HerdTest::TearDown() {
    db_.reset();
    pinned_.reset();
}

void HerdTest::pin(const std::string& when) {
    // Assigning directly would build the new pin while the old one lives and run the old
    // destructor last, so the old pin is dropped first. reopen() releases its database first for
    // the same reason.
    pinned_.reset();
    pinned_ = std::make_unique<clock::Pinned>(when);
}

void HerdTest::reopen() {
    db_.reset();
    db_ = std::make_unique<Database>();
}

std::int64_t HerdTest::add_animal(const std::string& tag, const std::string& animal_type,
                                  const std::string& sex, const std::optional<std::string>& birth_date) {
    AnimalInput input;
    input.tag = tag;
    input.animal_type = animal_type;
    input.sex = sex;
    input.birth_date = birth_date;
    return AnimalService(*db_).add(input);
}

// Missing dates are stored as NULL, but empty text fields as empty strings. Both timestamps come
// from one reading, so they are equal.
std::int64_t HerdTest::insert_animal(const AnimalRow& row) {
    const std::string now = Database::now();
    return db_->execute(
        "INSERT INTO animals(tag, animal_type, sex, birth_date, herd_no, group_name, milk_status, "
        "repro_status, "
        "last_calving_date, vet_control, is_disposed, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {row.tag, row.animal_type, row.sex, value_or_null(row.birth_date), row.herd_no, row.group_name,
         row.milk_status, row.repro_status, value_or_null(row.last_calving_date),
         std::int64_t{row.vet_control ? 1 : 0}, std::int64_t{row.is_disposed ? 1 : 0}, now, now});
}

// Changes just these two columns and adds no event; an unknown id updates nothing.
void HerdTest::dispose(std::int64_t animal_id, const std::string& date) {
    db_->execute("UPDATE animals SET is_disposed = 1, disposed_at = ? WHERE id = ?", {date, animal_id});
}

std::int64_t HerdTest::insert_insemination(std::int64_t animal_id, const std::string& date) {
    return db_->execute(
        "INSERT INTO inseminations(animal_id, event_date, method, created_at) VALUES (?, ?, 'natural', ?)",
        {animal_id, date, Database::now()});
}

std::int64_t HerdTest::insert_check(std::int64_t animal_id, const std::string& date,
                                    const std::string& result,
                                    const std::optional<std::string>& next_check_date) {
    return db_->execute(
        "INSERT INTO pregnancy_checks(animal_id, event_date, result, next_check_date, created_at) "
        "VALUES (?, ?, ?, ?, ?)",
        {animal_id, date, result, value_or_null(next_check_date), Database::now()});
}

std::int64_t HerdTest::insert_treatment(std::int64_t animal_id, const std::string& visit_date,
                                        const std::optional<std::string>& milk_until,
                                        const std::optional<std::string>& meat_until) {
    return db_->execute(
        "INSERT INTO treatments(animal_id, visit_date, disease_system, diagnosis, milk_until, meat_until, "
        "created_at) VALUES (?, ?, 'other', 'test', ?, ?, ?)",
        {animal_id, visit_date, value_or_null(milk_until), value_or_null(meat_until), Database::now()});
}

std::int64_t HerdTest::insert_plan(const std::string& disease, const std::string& planned_date,
                                   bool completed) {
    return db_->execute(
        "INSERT INTO vaccination_plans(disease, planned_date, completed, created_at) VALUES (?, ?, ?, ?)",
        {disease, planned_date, std::int64_t{completed ? 1 : 0}, Database::now()});
}

std::string HerdTest::snapshot() const { return db_->export_all().dump(); }

void HerdTest::expect_refused(const std::vector<Refused>& cases) const {
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, so one that does write fails alone and not the cases after it.
        const std::string before = snapshot();
        EXPECT_EQ(refusal(c.run), c.message);
        EXPECT_EQ(snapshot(), before);
    }
}

// SQL parameters cannot stand for a table name, so it is joined into the text.
std::int64_t HerdTest::count(const std::string& table) const {
    // Table names come from the tests themselves.
    return db_->fetchone("SELECT COUNT(*) AS n FROM " + table)->integer("n");
}

}  // namespace korvella::testing
