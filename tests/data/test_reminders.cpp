/*
 * Checks the reminder list of a farm: what is due, on which date, and whether it is overdue on a
 * given day. The small tests insert a few rows, ask for the list and compare it as short text
 * lines with dates counted by hand. The mixed-farm tests fill the database with random rows; there
 * the whole list and the one-day list are held to reference_reminders, and the lists of chosen
 * kinds to the whole list. reference_reminders repeats the rules in C++, so a change of a rule has
 * to be made there as well.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <algorithm>
#include <random>

#include "data/reminders.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {

using testing::AnimalRow;
using testing::HerdTest;
using Lines = std::vector<std::string>;

// "type tag due [overdue]"; a record without an animal shows its tag as "-:tag".
Lines lines(const std::vector<Reminder>& list) {
    // Animal ids are left out of the text, apart from whether there is one, so a test that cares
    // about the id has to look at the Reminder itself.
    Lines out;
    for (const auto& r : list)
        out.push_back(r.type + " " + (r.animal_id ? r.tag : "-:" + r.tag) + " " + r.due_date +
                      (r.overdue ? " overdue" : ""));
    return out;
}

// The reminders computed the plain way, one query per animal, to hold the set-based queries to.
std::vector<Reminder> reference_reminders(const Database& db, const std::string& day) {
    // Dates are compared as QDate, not as text, and written back in ISO form, which sorts as text
    // in calendar order. The final sort relies on that.
    const QDate d = QDate::fromString(QString::fromStdString(day), Qt::ISODate);
    auto date = [](const std::string& text) {
        return QDate::fromString(QString::fromStdString(text), Qt::ISODate);
    };
    auto text = [](const QDate& date) { return date.toString(Qt::ISODate).toStdString(); };
    std::vector<Reminder> out;
    auto add = [&](const char* type, std::optional<std::int64_t> id, const std::string& tag, const QDate& due,
                   bool may_be_overdue) {
        // The comparison is strict, so what is due on the day itself is not overdue. Kinds that
        // pass false are never marked, whatever their date.
        out.push_back({type, id, tag, text(due), may_be_overdue && due < d});
    };
    for (const Row& a : db.fetchall("SELECT id, tag FROM animals WHERE is_disposed = 0 AND repro_status = "
                                    "'inseminated' ORDER BY id")) {
        const auto id = a.integer("id");
        // The latest insemination here is the one recorded last, by id, even if its date is
        // earlier. The calving rule below goes by date instead; the two must not be merged.
        const auto service = db.fetchone(
            "SELECT event_date FROM inseminations WHERE animal_id = ? ORDER BY id DESC LIMIT 1", {id});
        // Without an insemination there is no date to count from, so the animal is passed over,
        // even if it has a check.
        if (!service) continue;
        // The latest check is the one with the latest date, and the higher id decides between
        // checks of the same day.
        const auto check = db.fetchone(
            "SELECT result, next_check_date FROM pregnancy_checks WHERE animal_id = ? "
            "ORDER BY event_date DESC, id DESC LIMIT 1",
            {id});
        // A doubtful check with a next date replaces the ordinary check. Any other result, or a
        // doubtful one without a date, falls back to 30 days after the insemination.
        if (check && check->text("result") == "doubtful" && !check->is_null("next_check_date"))
            add("repeat_pregnancy_check", id, a.text("tag"), date(check->text("next_check_date")), true);
        else
            add("pregnancy_check", id, a.text("tag"), date(service->text("event_date")).addDays(30), true);
    }
    // Neither sex nor category is asked for: a calving date and a milk status other than dry are
    // enough.
    for (const Row& a : db.fetchall("SELECT * FROM animals WHERE is_disposed = 0 ORDER BY id"))
        if (!a.is_null("last_calving_date") && a.text("milk_status") != "dry")
            add("dry_off", a.integer("id"), a.text("tag"), date(a.text("last_calving_date")).addDays(305),
                true);
    for (const Row& a : db.fetchall("SELECT id, tag FROM animals WHERE is_disposed = 0 AND repro_status IN "
                                    "('pregnant', 'dry') ORDER BY id")) {
        // Equal dates need no second sort key, since only the date is used.
        const auto latest = db.fetchone(
            "SELECT event_date FROM inseminations WHERE animal_id = ? ORDER BY event_date DESC LIMIT 1",
            {a.integer("id")});
        if (latest)
            add("calving", a.integer("id"), a.text("tag"), date(latest->text("event_date")).addDays(283),
                true);
    }
    // One treatment can give two reminders, one for milk and one for meat, each with its own end
    // date. An end date equal to the day still counts, a past one drops out, so these are never
    // overdue.
    for (const Row& t :
         db.fetchall("SELECT t.*, a.tag FROM treatments t JOIN animals a ON a.id = t.animal_id "
                     "WHERE a.is_disposed = 0 ORDER BY t.id")) {
        if (!t.is_null("milk_until") && date(t.text("milk_until")) >= d)
            add("milk_withdrawal", t.integer("animal_id"), t.text("tag"), date(t.text("milk_until")), false);
        if (!t.is_null("meat_until") && date(t.text("meat_until")) >= d)
            add("meat_withdrawal", t.integer("animal_id"), t.text("tag"), date(t.text("meat_until")), false);
    }
    for (const Row& a :
         db.fetchall("SELECT * FROM animals WHERE is_disposed = 0 AND animal_type = 'heifer' AND "
                     "sex = 'female' AND repro_status = 'open' AND birth_date IS NOT NULL")) {
        const QDate born = date(a.text("birth_date"));
        // Whole months: the difference of the calendar months, less one if the day of the month is
        // not reached yet. Born 2023-01-31, on 2024-02-29 that is 12 + 1 - 1 = 12, not ready; on
        // 2024-03-01 it is 12 + 2 - 1 = 13, ready.
        const int months = 12 * (d.year() - born.year()) + d.month() - born.month() - (d.day() < born.day());
        if (months >= 13) add("ready_insemination", a.integer("id"), a.text("tag"), d, false);
    }
    // There is no stored date here: the animal is due on the day asked about, whichever it is, for
    // as long as the flag is set.
    for (const Row& a : db.fetchall("SELECT id, tag FROM animals WHERE is_disposed = 0 AND vet_control = 1"))
        add("vet_control", a.integer("id"), a.text("tag"), d, false);
    // A plan belongs to no animal, so the id stays empty and the disease takes the place of the
    // tag. Plans still to come are listed too, however far ahead.
    for (const Row& p : db.fetchall("SELECT * FROM vaccination_plans WHERE completed = 0"))
        add("vaccination", std::nullopt, p.text("disease"), date(p.text("planned_date")), true);
    // Due date, then kind, then tag, all compared as text. Entries equal in all three print the
    // same line, so the queries above without an ORDER BY cannot change the compared result.
    std::stable_sort(out.begin(), out.end(), [](const Reminder& a, const Reminder& b) {
        return std::tie(a.due_date, a.type, a.tag) < std::tie(b.due_date, b.type, b.tag);
    });
    return out;
}

// The lines falling due on `day` itself.
Lines only_due_on(Lines all, const std::string& day) {
    // The due date follows a space in the line, so the search is for the space and the day
    // together. Such lines carry no overdue mark when the list was made for the same day.
    std::erase_if(all, [&](const std::string& line) { return line.find(" " + day) == std::string::npos; });
    return all;
}

// 300 animals of every type and status with random events, treatments and plans.
void fill_mixed_farm(const Database& db) {
    // The seed is fixed, so a failure can be repeated. Adding, removing or moving a draw shifts
    // all values after it.
    std::mt19937 rng(2024);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Random days run from 2023-01-01 to 2024-07-14, 560 days later. The last day the mixed-farm
    // test asks about, 2024-07-15, lies just past them, so no withdrawal is left by then.
    const QDate start(2023, 1, 1);
    auto some_day = [&] { return start.addDays(uniform(0, 560)).toString(Qt::ISODate).toStdString(); };
    const char* const types[] = {"cow", "heifer", "pregnant_heifer", "bull", "fattening", "calf"};
    const char* const statuses[] = {"open", "inseminated", "pregnant", "dry", "postpartum"};
    const char* const milk[] = {"", "milking", "dry", "postpartum"};
    const char* const results[] = {"pregnant", "open", "doubtful"};
    db.transaction([&](Connection& c) {
        for (int n = 0; n < 300; ++n) {
            const std::string type = types[uniform(0, 5)];
            // The value returned by execute serves as the animal's id in the rows below. Tags are
            // unique because one random digit is followed by the counter, and that digit makes tag
            // order differ from id order. About one animal in eight is disposed of, one in ten is
            // male and one in ten is under vet control.
            const std::int64_t id = c.execute(
                "INSERT INTO animals(tag, animal_type, sex, birth_date, milk_status, repro_status, "
                "last_calving_date, vet_control, is_disposed, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'x', 'x')",
                {"T" + std::to_string(uniform(0, 9)) + std::to_string(n), type,
                 std::string(uniform(0, 9) ? "female" : "male"),
                 uniform(0, 5) ? Value(some_day()) : Value(nullptr), std::string(milk[uniform(0, 3)]),
                 std::string(statuses[uniform(0, 4)]), uniform(0, 2) ? Value(nullptr) : Value(some_day()),
                 std::int64_t{uniform(0, 9) == 0}, std::int64_t{uniform(0, 7) == 0}});
            // Events in random order of date, so the latest record and the latest date differ.
            for (int i = uniform(0, 4); i > 0; --i)
                c.execute(
                    "INSERT INTO inseminations(animal_id, event_date, method, created_at) "
                    "VALUES (?, ?, 'natural', 'x')",
                    {id, some_day()});
            // About one check in four gets the fixed date 2023-06-01, so some animals have several
            // checks on one day and the id has to decide. The result is kept in a variable because
            // only a doubtful one may get a next date, and even then about one in four goes
            // without.
            for (int i = uniform(0, 3); i > 0; --i) {
                const std::string result = results[uniform(0, 2)];
                c.execute(
                    "INSERT INTO pregnancy_checks(animal_id, event_date, result, next_check_date, "
                    "created_at) "
                    "VALUES (?, ?, ?, ?, 'x')",
                    {id, uniform(0, 3) ? some_day() : std::string("2023-06-01"), result,
                     result == "doubtful" && uniform(0, 3) ? Value(some_day()) : Value(nullptr)});
            }
            // Milk and meat dates are drawn apart, so a treatment may have both, one or neither.
            for (int i = uniform(0, 2); i > 0; --i)
                c.execute(
                    "INSERT INTO treatments(animal_id, visit_date, disease_system, diagnosis, milk_until, "
                    "meat_until, created_at) VALUES (?, ?, 'other', 'd', ?, ?, 'x')",
                    {id, some_day(), uniform(0, 1) ? Value(some_day()) : Value(nullptr),
                     uniform(0, 1) ? Value(some_day()) : Value(nullptr)});
        }
        // Twenty plans share seven names, D0 to D6, so a disease comes up more than once. About a
        // third are completed and must not be listed.
        for (int p = 0; p < 20; ++p)
            c.execute(
                "INSERT INTO vaccination_plans(disease, planned_date, completed, created_at) VALUES (?, ?, "
                "?, 'x')",
                {"D" + std::to_string(p % 7), some_day(), std::int64_t{uniform(0, 2) == 0}});
    });
}

// Adds shortcuts to the herd fixture: on gives the whole list for a day and due_on only what falls
// due that day, both as text lines.
class RemindersTest : public HerdTest {
  protected:
    Lines on(const std::string& day) { return lines(db().reminders(day)); }
    // reminders_due_on takes a connection rather than the database, so it is called inside a read
    // transaction, and the lines are made before that ends.
    Lines due_on(const std::string& day) {
        return db().read_transaction(
            [&](Connection& c) { return lines(Database::reminders_due_on(c, day)); });
    }
    // Sets only the status; events are added by the test, so an animal can have a status without
    // the records that usually go with it.
    std::int64_t with_status(const std::string& tag, const std::string& repro_status,
                             const std::string& type = "cow") {
        return insert_animal(AnimalRow{.tag = tag, .animal_type = type, .repro_status = repro_status});
    }
};

TEST_F(RemindersTest, NothingToDoOnAnEmptyFarm) { EXPECT_TRUE(db().reminders().empty()); }

// 2024-03-01 plus 30 days is 2024-03-31. The reminder is already listed before that day and stays,
// marked overdue, after it.
TEST_F(RemindersTest, PregnancyCheckIsDueThirtyDaysAfterTheLatestInsemination) {
    const auto id = with_status("A1", "inseminated");
    insert_insemination(id, "2024-03-01");
    struct Case {
        const char* day;
        Lines expected;
    };
    const Case cases[] = {
        {"2024-03-30", {"pregnancy_check A1 2024-03-31"}},
        {"2024-03-31", {"pregnancy_check A1 2024-03-31"}},  // due today is not overdue
        {"2024-04-01", {"pregnancy_check A1 2024-03-31 overdue"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(on(c.day), c.expected);
    }
    const auto list = db().reminders("2024-03-31");
    ASSERT_EQ(list.size(), 1u);
    // The text lines do not show the id, so it is checked here on the Reminder itself.
    EXPECT_EQ(list[0].animal_id, id);
}

// Counting from the later date, 2024-03-10, would give 2024-04-09 instead.
TEST_F(RemindersTest, LatestInseminationIsTheLastRecordedOne) {
    const auto id = with_status("A1", "inseminated");
    insert_insemination(id, "2024-03-10");
    insert_insemination(id, "2024-03-01");  // entered later for an earlier day: still the latest
    EXPECT_EQ(on("2024-03-15"), (Lines{"pregnancy_check A1 2024-03-31"}));
}

// The doubtful check outweighs the insemination as long as it is the latest check, even when a
// newer insemination follows. Once another check is recorded, the date is counted from the latest
// insemination again: 2024-04-20 plus 30 days is 2024-05-20.
TEST_F(RemindersTest, DoubtfulCheckWithANextDateBringsARepeatCheck) {
    const auto id = with_status("A1", "inseminated");
    insert_insemination(id, "2024-03-01");
    insert_check(id, "2024-03-31", "doubtful", "2024-04-15");
    EXPECT_EQ(on("2024-04-15"), (Lines{"repeat_pregnancy_check A1 2024-04-15"}));
    EXPECT_EQ(on("2024-04-16"), (Lines{"repeat_pregnancy_check A1 2024-04-15 overdue"}));

    // Re-inseminated: the doubtful check is still the latest one.
    insert_insemination(id, "2024-04-20");
    EXPECT_EQ(on("2024-04-21"), (Lines{"repeat_pregnancy_check A1 2024-04-15 overdue"}));

    // A newer check decides again.
    insert_check(id, "2024-04-22", "open");
    EXPECT_EQ(on("2024-04-22"), (Lines{"pregnancy_check A1 2024-05-20"}));
}

// Three animals, one for each way of choosing: A1 keeps its doubtful check because a later record
// has an earlier date, B1 loses it to a later record of the same day, and C1 has no date to repeat
// on. B1 and C1 fall back to 2024-03-31.
TEST_F(RemindersTest, LatestCheckIsByDateThenByRecord) {
    const auto a = with_status("A1", "inseminated");
    insert_insemination(a, "2024-03-01");
    insert_check(a, "2024-03-31", "doubtful", "2024-04-15");
    insert_check(a, "2024-03-20", "open");  // recorded later for an earlier day
    const auto b = with_status("B1", "inseminated");
    insert_insemination(b, "2024-03-01");
    insert_check(b, "2024-03-31", "doubtful", "2024-04-15");
    insert_check(b, "2024-03-31", "open");  // same day: the later record decides
    const auto c = with_status("C1", "inseminated");
    insert_insemination(c, "2024-03-01");
    insert_check(c, "2024-03-31", "doubtful");  // doubtful without a next date
    EXPECT_EQ(on("2024-04-01"),
              (Lines{"pregnancy_check B1 2024-03-31 overdue", "pregnancy_check C1 2024-03-31 overdue",
                     "repeat_pregnancy_check A1 2024-04-15"}));
}

// The status alone gives no date to count from, so nothing is listed and nothing is thrown.
TEST_F(RemindersTest, InseminatedWithoutAnInseminationRecordGetsNothing) {
    with_status("A1", "inseminated");
    EXPECT_TRUE(on("2024-04-01").empty());
}

TEST_F(RemindersTest, DryOffIsDue305DaysAfterCalving) {
    struct Case {
        const char* tag;
        const char* type;
        const char* sex;
        const char* milk_status;
        const char* calved;
    };
    const Case cases[] = {
        {"A1", "cow", "female", "postpartum", "2024-03-01"},  // -> 2024-12-31
        {"A2", "cow", "female", "milking", "2023-03-01"},     // -> 2023-12-31
        {"A3", "cow", "female", "dry", "2024-03-01"},         // dried off: nothing
        {"A4", "bull", "male", "", "2024-02-29"},             // category does not matter -> 2024-12-30
        {"A5", "cow", "female", "milking", "2023-04-30"},     // -> 2024-02-29 (leap day)
    };
    for (const auto& c : cases)
        insert_animal(AnimalRow{.tag = c.tag,
                                .animal_type = c.type,
                                .sex = c.sex,
                                .milk_status = c.milk_status,
                                .last_calving_date = c.calved});
    insert_animal(AnimalRow{.tag = "A6"});  // no calving date
    // The order is by due date, not by tag. A2 has been overdue for a year and is still listed:
    // age does not remove a reminder.
    EXPECT_EQ(on("2024-12-30"), (Lines{"dry_off A2 2023-12-31 overdue", "dry_off A5 2024-02-29 overdue",
                                       "dry_off A4 2024-12-30", "dry_off A1 2024-12-31"}));
}

// The later date counts here, whatever the order of recording. Taking the last record of P2,
// 2024-01-05, would give 2024-10-14. P4 has an insemination but is open, so it gets no calving.
TEST_F(RemindersTest, CalvingIsDue283DaysAfterTheLatestInseminationDate) {
    const auto pregnant = with_status("P1", "pregnant", "pregnant_heifer");
    insert_insemination(pregnant, "2024-03-01");  // -> 2024-12-09
    const auto dry = with_status("P2", "dry");
    insert_insemination(dry, "2024-01-20");
    insert_insemination(dry, "2024-01-05");  // by date here, not by record: 2024-01-20 -> 2024-10-29
    with_status("P3", "pregnant");           // no insemination record: nothing
    const auto open = with_status("P4", "open");
    insert_insemination(open, "2024-01-01");
    const auto leap = with_status("P5", "pregnant");
    insert_insemination(leap, "2023-05-22");  // -> 2024-02-29
    EXPECT_EQ(on("2024-10-29"),
              (Lines{"calving P5 2024-02-29 overdue", "calving P2 2024-10-29", "calving P1 2024-12-09"}));
}

TEST_F(RemindersTest, WithdrawalsAreListedUntilTheirLastDay) {
    const auto a = insert_animal(AnimalRow{.tag = "W1"});
    insert_treatment(a, "2024-05-01", "2024-06-14", "2024-06-20");  // milk ended yesterday
    insert_treatment(a, "2024-05-10", "2024-06-15", std::nullopt);  // milk ends today
    insert_treatment(a, "2024-05-12", std::nullopt, "2024-06-15");
    insert_treatment(a, "2024-05-12", "2024-06-30", "2024-06-30");
    insert_treatment(a, "2024-04-01", std::nullopt, std::nullopt);
    // Only the milk date of 2024-06-14 is gone, while the meat date of the same treatment stays.
    // On equal dates meat comes before milk, because kinds sort as text.
    EXPECT_EQ(on("2024-06-15"), (Lines{"meat_withdrawal W1 2024-06-15", "milk_withdrawal W1 2024-06-15",
                                       "meat_withdrawal W1 2024-06-20", "meat_withdrawal W1 2024-06-30",
                                       "milk_withdrawal W1 2024-06-30"}));
}

TEST_F(RemindersTest, HeiferIsReadyAtThirteenWholeMonths) {
    struct Case {
        const char* born;
        const char* day;
        bool ready;
    };
    // Pairs of neighbouring days around the thirteenth month. Born 2022-12-31, on 2024-01-31 it is
    // 24 - 11 = 13 months; a day earlier the day of the month is not reached and it is 12.
    const Case cases[] = {
        {"2023-01-15", "2024-02-14", false}, {"2023-01-15", "2024-02-15", true},
        {"2023-01-31", "2024-02-29", false},  // month end: 12 months and 29 days
        {"2023-01-31", "2024-03-01", true},  {"2024-02-29", "2025-03-28", false},  // born on a leap day
        {"2024-02-29", "2025-03-29", true},  {"2022-12-31", "2024-01-31", true},   // across the year end
        {"2022-12-31", "2024-01-30", false},
    };
    // One heifer serves all cases: its birth date is rewritten before each, so the list can hold
    // no line but its own.
    const auto id = insert_animal(AnimalRow{.tag = "H1", .animal_type = "heifer"});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.born) + " on " + c.day);
        db().execute("UPDATE animals SET birth_date = ? WHERE id = ?", {c.born, id});
        EXPECT_EQ(on(c.day), c.ready ? Lines{"ready_insemination H1 " + std::string(c.day)} : Lines{});
    }
}

// Born 2022-01-01, an animal is 29 months old on the day asked about, so age rules out none of
// those with a birth date. R2 to R6 each miss one other condition: sex, status, birth date or
// category.
TEST_F(RemindersTest, OnlyOpenFemaleHeifersWithABirthDateAreReady) {
    const std::string born = "2022-01-01";
    insert_animal(AnimalRow{.tag = "R1", .animal_type = "heifer", .birth_date = born});
    insert_animal(AnimalRow{.tag = "R2", .animal_type = "heifer", .sex = "male", .birth_date = born});
    insert_animal(
        AnimalRow{.tag = "R3", .animal_type = "heifer", .birth_date = born, .repro_status = "inseminated"});
    insert_animal(AnimalRow{.tag = "R4", .animal_type = "heifer"});
    insert_animal(AnimalRow{.tag = "R5", .animal_type = "cow", .birth_date = born});
    insert_animal(AnimalRow{.tag = "R6", .animal_type = "pregnant_heifer", .birth_date = born});
    EXPECT_EQ(on("2024-06-15"), (Lines{"ready_insemination R1 2024-06-15"}));
}

TEST_F(RemindersTest, VetControlAndVaccinationPlans) {
    insert_animal(AnimalRow{.tag = "V1", .vet_control = true});
    insert_plan("Ящур", "2024-06-08");
    insert_plan("Бруцеллёз", "2024-06-15");
    insert_plan("Сибирская язва", "2024-07-01");
    insert_plan("Бешенство", "2024-06-01", true);  // completed
    // The plans of all dates but the completed one are listed, and only the past one is overdue.
    // On 2024-06-15 vaccination comes before vet_control by the text of the kind.
    EXPECT_EQ(on("2024-06-15"),
              (Lines{"vaccination -:Ящур 2024-06-08 overdue", "vaccination -:Бруцеллёз 2024-06-15",
                     "vet_control V1 2024-06-15", "vaccination -:Сибирская язва 2024-07-01"}));
    const auto list = db().reminders("2024-06-15");
    // The first entry is a vaccination, and its empty id is what marks the tag as a disease name.
    EXPECT_FALSE(list[0].animal_id.has_value());
}

// Apart from being disposed of, each animal has what one of the kinds asks for: X1 a check, X2 a
// calving, X3 drying off, X4 withdrawals, X5 insemination and X6 vet control. An empty list
// therefore shows that every one of these rules looks at the flag.
TEST_F(RemindersTest, ArchivedAnimalsGetNoReminders) {
    const auto a = insert_animal(AnimalRow{.tag = "X1", .repro_status = "inseminated", .is_disposed = true});
    insert_insemination(a, "2024-06-01");
    const auto b = insert_animal(AnimalRow{.tag = "X2", .repro_status = "pregnant", .is_disposed = true});
    insert_insemination(b, "2024-06-01");
    insert_animal(AnimalRow{
        .tag = "X3", .milk_status = "milking", .last_calving_date = "2024-01-01", .is_disposed = true});
    const auto c = insert_animal(AnimalRow{.tag = "X4", .is_disposed = true});
    insert_treatment(c, "2024-06-01", "2024-07-01", "2024-07-01");
    insert_animal(
        AnimalRow{.tag = "X5", .animal_type = "heifer", .birth_date = "2020-01-01", .is_disposed = true});
    insert_animal(AnimalRow{.tag = "X6", .vet_control = true, .is_disposed = true});
    EXPECT_TRUE(on("2024-06-15").empty());
}

// All dates are chosen to fall on 2024-06-15, so kind and tag alone decide the order. Tags compare
// as text, not as numbers: A10 comes before A9 because 1 sorts before 9.
TEST_F(RemindersTest, SortedByDueDateThenKindThenTagAsText) {
    const auto calving = with_status("Z1", "pregnant");
    insert_insemination(calving, "2023-09-06");                                 // -> 2024-06-15
    insert_animal(AnimalRow{.tag = "A9", .last_calving_date = "2023-08-15"});   // dry_off 2024-06-15
    insert_animal(AnimalRow{.tag = "A10", .last_calving_date = "2023-08-15"});  // dry_off 2024-06-15
    insert_plan("Ящур", "2024-06-15");
    insert_animal(AnimalRow{.tag = "B2", .vet_control = true});
    insert_animal(AnimalRow{.tag = "B10", .vet_control = true});
    EXPECT_EQ(on("2024-06-15"), (Lines{"calving Z1 2024-06-15", "dry_off A10 2024-06-15",
                                       "dry_off A9 2024-06-15", "vaccination -:Ящур 2024-06-15",
                                       "vet_control B10 2024-06-15", "vet_control B2 2024-06-15"}));
}

// Only the date part of the day counts, and a month without its leading zero is accepted.
TEST_F(RemindersTest, ReferenceDayMayCarryATimeAndDefaultsToToday) {
    const auto id = with_status("A1", "inseminated");
    insert_insemination(id, "2024-03-01");
    const Lines due_today{"pregnancy_check A1 2024-03-31"};
    EXPECT_EQ(on("2024-03-31 23:59:59"), due_today);
    EXPECT_EQ(on("2024-03-31T08:00:00"), due_today);
    EXPECT_EQ(on("2024-3-31"), due_today);
    // Without an argument the day comes from the pinned time. Half an hour past midnight is enough
    // to make yesterday's check overdue.
    pin("2024-03-31 23:00:00");
    EXPECT_EQ(lines(db().reminders()), due_today);
    pin("2024-04-01 00:30:00");
    EXPECT_EQ(lines(db().reminders()), (Lines{"pregnancy_check A1 2024-03-31 overdue"}));
    // A bad day is an error, not a reason to fall back to today. That holds for an empty string
    // and for 2024-02-30, which has the right form but is no date.
    for (const char* bad : {"", "31.03.2024", "2024-02-30", "tomorrow"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(db().reminders(std::string(bad)), std::invalid_argument);
    }
}

// A date that cannot be read makes the call throw instead of leaving out the row, so nobody gets a
// list that silently lacks a reminder.
TEST_F(RemindersTest, AMalformedStoredDateFailsTheWholeCall) {
    struct Case {
        const char* name;
        std::function<void()> setup;
    };
    // Each setup spoils one date column that some kind reads. The rows must otherwise qualify, or
    // the bad date might never be read. A stored date with a time, such as 2024-03-01 10:00, is
    // refused, though the day passed to reminders may carry one.
    const Case cases[] = {
        {"insemination date",
         [this] { insert_insemination(with_status("M1", "inseminated"), "2024-02-30"); }},
        {"next check date",
         [this] {
             const auto id = with_status("M1", "inseminated");
             insert_insemination(id, "2024-03-01");
             insert_check(id, "2024-03-31", "doubtful", "15.04.2024");
         }},
        {"calving date", [this] { insert_animal(AnimalRow{.tag = "M1", .last_calving_date = "soon"}); }},
        {"latest insemination of a pregnant animal",
         [this] { insert_insemination(with_status("M1", "pregnant"), "2024-03-01 10:00"); }},
        {"withdrawal end",
         [this] {
             insert_treatment(insert_animal(AnimalRow{.tag = "M1"}), "2024-06-01", "2024-06-31",
                              std::nullopt);
         }},
        {"birth date of a heifer",
         [this] {
             insert_animal(AnimalRow{.tag = "M1", .animal_type = "heifer", .birth_date = "2023-02-29"});
         }},
        {"planned vaccination", [this] { insert_plan("Ящур", "next week"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each setup, so that an exception can come only from the case's own row.
        // Rows with an animal_id go before the animals they point to.
        db().execute("DELETE FROM inseminations");
        db().execute("DELETE FROM pregnancy_checks");
        db().execute("DELETE FROM treatments");
        db().execute("DELETE FROM vaccination_plans");
        db().execute("DELETE FROM animals");
        c.setup();
        EXPECT_THROW(db().reminders("2024-06-15"), std::invalid_argument);
    }
}

// An empty string in an optional column means the same as NULL and must not be taken for a
// malformed date. E3 shows it for the next check date: the doubtful check falls back to 2024-06-01
// plus 30 days.
TEST_F(RemindersTest, EmptyOptionalDatesCountAsNotSet) {
    insert_animal(AnimalRow{.tag = "E1", .last_calving_date = ""});
    insert_animal(AnimalRow{.tag = "E2", .animal_type = "heifer", .birth_date = ""});
    const auto id = with_status("E3", "inseminated");
    insert_insemination(id, "2024-06-01");
    insert_check(id, "2024-06-02", "doubtful", "");
    insert_treatment(id, "2024-06-01", "", "");
    EXPECT_EQ(on("2024-06-15"), (Lines{"pregnancy_check E3 2024-07-01"}));
}

// The list follows the rows as they are at each call. After the change of status the same
// insemination gives a calving 283 days later, 2025-02-08, in place of the check, and the
// completed plan is gone.
TEST_F(RemindersTest, ARecordedEventMovesItsReminderAtOnce) {
    const auto id = with_status("A1", "inseminated");
    insert_insemination(id, "2024-05-01");
    insert_plan("Ящур", "2024-06-20");
    EXPECT_EQ(on("2024-06-15").size(), 2u);
    db().execute("UPDATE animals SET repro_status = 'pregnant' WHERE id = ?", {id});
    db().execute("UPDATE vaccination_plans SET completed = 1");
    EXPECT_EQ(on("2024-06-15"), (Lines{"calving A1 2025-02-08"}));
}

TEST_F(RemindersTest, SameListAsOneQueryPerAnimalOnAMixedFarm) {
    fill_mixed_farm(db());
    for (const char* day : {"2023-03-01", "2023-09-30", "2024-02-29", "2024-07-15"}) {
        SCOPED_TRACE(day);
        const Lines expected = lines(reference_reminders(db(), day));
        // Guards the comparison itself: two short or empty lists would agree without proving much.
        EXPECT_GT(expected.size(), 100u);
        EXPECT_EQ(on(day), expected);
        // The one-day list has to equal the lines of that day in the whole list, in the same
        // order.
        EXPECT_EQ(due_on(day), only_due_on(expected, day));
    }
}

// Each date has a neighbour one day off: P2 was due the day before, the meat date and the second
// plan come the day after. Overdue entries stay out, so P1 is missing from the list of 2024-06-16.
TEST_F(RemindersTest, TheDaysListHoldsOnlyWhatFallsDueThatDay) {
    const auto checked = with_status("P1", "inseminated");
    insert_insemination(checked, "2024-05-16");  // check due 2024-06-15
    const auto late = with_status("P2", "inseminated");
    insert_insemination(late, "2024-05-15");  // overdue since 2024-06-14
    const auto calving = with_status("C1", "pregnant");
    insert_insemination(calving, "2023-09-06");  // calving due 2024-06-15
    const auto treated = with_status("T1", "open");
    insert_treatment(treated, "2024-06-10", "2024-06-15", "2024-06-16");
    insert_plan("Ящур", "2024-06-15");
    insert_plan("Бруцеллёз", "2024-06-16");
    EXPECT_EQ(due_on("2024-06-15"),
              (Lines{"calving C1 2024-06-15", "milk_withdrawal T1 2024-06-15",
                     "pregnancy_check P1 2024-06-15", "vaccination -:Ящур 2024-06-15"}));
    EXPECT_EQ(due_on("2024-06-16"),
              (Lines{"meat_withdrawal T1 2024-06-16", "vaccination -:Бруцеллёз 2024-06-16"}));
}

// The lines of the given kinds, in the order of the whole list.
Lines of_kinds(const std::vector<Reminder>& all, const std::vector<std::string_view>& kinds) {
    // Walks the whole list once, so the result keeps its order and not the order in which the
    // kinds are named.
    std::vector<Reminder> kept;
    for (const Reminder& r : all)
        if (std::find(kinds.begin(), kinds.end(), r.type) != kinds.end()) kept.push_back(r);
    return lines(kept);
}

TEST_F(RemindersTest, ChosenKindsAreThoseOfTheWholeListInItsOrder) {
    fill_mixed_farm(db());
    // Some kinds are named against their sort order, such as pregnancy_check before calving, to
    // show that the order of the request has no effect.
    const std::vector<std::vector<std::string_view>> cases = {
        {"dry_off"},
        {"calving"},
        {"pregnancy_check"},
        {"repeat_pregnancy_check"},
        {"pregnancy_check", "calving"},
        {"milk_withdrawal", "meat_withdrawal"},
        {"ready_insemination", "vet_control", "vaccination"},
    };
    for (const char* day : {"2023-09-30", "2024-02-29"}) {
        const std::vector<Reminder> all = db().reminders(std::string(day));
        for (const auto& kinds : cases) {
            SCOPED_TRACE(std::string(day) + " " + std::string(kinds.front()));
            const Lines expected = of_kinds(all, kinds);
            // An empty expectation would let a kind pass that returns nothing.
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(lines(reminders_of_kinds(db(), kinds, std::string(day))), expected);
        }
    }
}

// Only the rows needed for the chosen kinds are read, so a caller asking for calvings is not
// stopped by a bad withdrawal date, while one asking for milk withdrawals is.
TEST_F(RemindersTest, ChosenKindsReadOnlyWhatTheyNeed) {
    const auto id = with_status("C1", "pregnant");
    insert_insemination(id, "2023-09-06");
    // A malformed date of another kind does not fail the kinds that never read it.
    insert_treatment(insert_animal(AnimalRow{.tag = "M1"}), "2024-06-01", "2024-06-31", std::nullopt);
    EXPECT_EQ(lines(reminders_of_kinds(db(), {"calving"}, std::string("2024-06-15"))),
              (Lines{"calving C1 2024-06-15"}));
    EXPECT_THROW(reminders_of_kinds(db(), {"milk_withdrawal"}, std::string("2024-06-15")),
                 std::invalid_argument);
    // No kinds means no reminders, not all of them.
    EXPECT_TRUE(reminders_of_kinds(db(), {}, std::string("2024-06-15")).empty());
    // An unknown kind throws instead of giving an empty list, so a misspelt name does not pass for
    // nothing to do.
    EXPECT_THROW(reminders_of_kinds(db(), {"calvings"}), std::invalid_argument);
}

}  // namespace
}  // namespace korvella
