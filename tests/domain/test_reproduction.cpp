/*
 * Checks the breeding cycle of a cow or heifer as ReproductionService records it: insemination,
 * pregnancy check, dry-off and calving, with the pedigree warnings for a chosen bull. A test puts
 * an animal into a given state, runs an operation and reads back the animal's row, the event's own
 * table and the history entries. The animal's statuses carry the result of one step to the next,
 * so tests either set a starting status directly or reach it through earlier calls. Refusals are
 * compared by their exact message, in several tests together with a database snapshot that must
 * not change.
 */
#include <gtest/gtest.h>

#include <functional>

#include "domain/reproduction.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {

using testing::AnimalRow;

using testing::refusal;

// The details stay as raw JSON text, so comparisons also fix the key order and the spacing of what
// is stored.
struct HistoryEntry {
    std::string event_type;
    std::string event_date;
    std::string details_json;
};

// The helpers below write animals directly and add no history rows, so a test can expect the
// history to hold just the entries of the operation it runs.
class ReproductionTest : public testing::HerdTest {
  protected:
    ReproductionService service() { return ReproductionService(db()); }
    Row animal(std::int64_t id) { return AnimalService(db()).get(id); }

    // Only a cow gets the milk status "milking"; other types get an empty one. The sex is not set
    // here, so the helper relies on the AnimalRow default being female.
    std::int64_t female(const std::string& tag, const std::string& type = "cow",
                        const std::string& repro_status = "open") {
        AnimalRow row;
        row.tag = tag;
        row.animal_type = type;
        row.milk_status = type == "cow" ? "milking" : "";
        row.repro_status = repro_status;
        return insert_animal(row);
    }

    // A registered animal with its parents' tags, for pedigree cases.
    std::int64_t relative(const std::string& tag, const std::string& mother, const std::string& father,
                          const std::string& type = "cow", const std::string& sex = "female") {
        AnimalRow row;
        row.tag = tag;
        row.animal_type = type;
        row.sex = sex;
        const std::int64_t id = insert_animal(row);
        // Parents are recorded as tags, not row ids, and no animal with that tag has to exist.
        // Tests can therefore name parents before registering them, leave them unregistered or
        // build loops.
        db().execute("UPDATE animals SET mother_tag = ?, father_tag = ? WHERE id = ?", {mother, father, id});
        return id;
    }

    // The column is joined into the text because a placeholder can bind a value but not a name.
    // Writing past the service allows states it would not produce itself, such as a dry milk
    // status on an open cow.
    void set(std::int64_t id, const std::string& column, const Value& value) {
        // Column names come from the tests only.
        db().execute("UPDATE animals SET " + column + " = ? WHERE id = ?", {value, id});
    }

    // Ordering by row id puts the entries in the order they were written, so back() is the latest
    // one.
    std::vector<HistoryEntry> history(std::int64_t id) {
        std::vector<HistoryEntry> out;
        for (const auto& r : db().fetchall("SELECT event_type, event_date, details_json FROM animal_history "
                                           "WHERE animal_id = ? ORDER BY id",
                                           {id}))
            out.push_back({r.text("event_type"), r.text("event_date"), r.text("details_json")});
        return out;
    }
};

// Needs no database, so it uses plain TEST without the fixture. From 2023-05-16 to 2024-06-15 the
// calendar months differ by 13, but day 15 is before day 16, which leaves 12. For 31 January to 29
// February the result is also 12: the last day of a shorter month does not complete the month.
TEST(AgeInMonths, CountsWholeMonthsAndNeverGoesBelowZero) {
    struct Case {
        const char* birth;
        const char* today;
        int months;
    } cases[] = {
        {"2023-05-15", "2024-06-15", 13},  // same day of the month completes the month
        {"2023-05-16", "2024-06-15", 12}, {"2023-01-31", "2024-02-29", 12},
        {"2024-06-15", "2024-06-15", 0},  {"2024-07-01", "2024-06-15", 0},  // a birth date after today
    };
    for (const auto& c : cases)
        EXPECT_EQ(age_in_months(c.birth, c.today), c.months) << c.birth << " " << c.today;
}

// Every operation starts with the active female check and leaves nothing behind when it refuses.
TEST_F(ReproductionTest, OnlyActiveFemaleCowsAndHeifersTakePart) {
    struct AnimalCase {
        const char* what;
        AnimalRow row;
        const char* message;
    };
    // Sets only the fields the check looks at. The tag is filled in by the loop below, where it
    // has to differ between animals.
    auto row = [](const char* type, const char* sex, bool disposed = false) {
        AnimalRow r;
        r.animal_type = type;
        r.sex = sex;
        r.is_disposed = disposed;
        return r;
    };
    const char* forbidden = "Операция воспроизводства для этого животного запрещена";
    const char* archived = "Архивное животное нельзя использовать в воспроизводстве";
    // The archived bull breaks both rules and expects the archive message, which fixes the order:
    // disposal is checked before type and sex. The male cow and the female calf show that type and
    // sex must both fit.
    std::vector<AnimalCase> animals = {
        {"bull", row("bull", "male"), forbidden},
        {"female calf", row("calf", "female"), forbidden},
        {"male calf", row("calf", "male"), forbidden},
        {"female fattening", row("fattening", "female"), forbidden},
        {"male cow", row("cow", "male"), forbidden},
        {"archived cow", row("cow", "female", true), archived},
        {"archived bull", row("bull", "male", true), archived},
    };
    // The operations take different arguments and return different types. Wrapping each in a
    // function of service and id lets one loop run them all and ignore the results.
    struct Operation {
        const char* name;
        std::function<void(const ReproductionService&, std::int64_t)> run;
    };
    // The remaining arguments are acceptable ones, so a refusal can only come from the check of
    // the animal. The pedigree query is included because it applies the same check although it
    // writes nothing.
    const std::vector<Operation> operations = {
        {"inbreeding_warnings", [](auto& s, auto id) { s.inbreeding_warnings(id, "B1"); }},
        {"inseminate", [](auto& s, auto id) { s.inseminate(id, "2024-06-01", "natural"); }},
        {"pregnancy_check", [](auto& s, auto id) { s.pregnancy_check(id, "2024-06-01", "pregnant"); }},
        {"dry_off", [](auto& s, auto id) { s.dry_off(id, "2024-06-01"); }},
        {"calving",
         [](auto& s, auto id) {
             s.calving(id, "2024-06-01", "", "normal", {{"C1", "female"}});
         }},
    };

    for (std::size_t i = 0; i < animals.size(); ++i) {
        animals[i].row.tag = "A" + std::to_string(i);
        const std::int64_t id = insert_animal(animals[i].row);
        for (const auto& op : operations) {
            SCOPED_TRACE(std::string(op.name) + " on " + animals[i].what);
            // Taken after the animal is inserted and again for each operation, so a failure points
            // at the operation that wrote something.
            const std::string before = snapshot();
            EXPECT_EQ(refusal([&] { op.run(service(), id); }), animals[i].message);
            EXPECT_EQ(snapshot(), before);
        }
    }
    // An id that no row has is a refusal with its own message, not a crash or an empty result.
    for (const auto& op : operations) {
        SCOPED_TRACE(std::string(op.name) + " on an unknown id");
        EXPECT_EQ(refusal([&] { op.run(service(), 9999); }), "Животное не найдено");
    }
}

TEST_F(ReproductionTest, RefusalsOfUnknownCodesAndImpossibleDatesWriteNothing) {
    const std::int64_t cow = female("C1");
    const std::int64_t dry = female("C2", "cow", "dry");
    set(dry, "milk_status", "dry");
    // This cow and the next are each dry in one column only. Both must be refused, so a dry value
    // in either milk_status or repro_status is enough to block a second dry-off.
    const std::int64_t dry_milk_only = female("C3");
    set(dry_milk_only, "milk_status", "dry");
    const std::int64_t dry_repro_only = female("C4", "cow", "dry");
    // The lambdas below capture this service and the ids by reference. They run before the test
    // returns, while those locals still exist.
    auto s = service();

    // The cow used for the unknown codes is active and milking, and the dates are valid, so the
    // code or the empty calf list is the only thing left to refuse.
    const std::vector<testing::Refused> cases = {
        {"insemination method", [&] { s.inseminate(cow, "2024-06-01", "artificial"); },
         "Неизвестный метод осеменения"},
        {"check result", [&] { s.pregnancy_check(cow, "2024-06-01", "maybe"); },
         "Неизвестный результат диагностики"},
        {"calving ease",
         [&] {
             s.calving(cow, "2024-06-01", "", "hard", {{"K1", "female"}});
         },
         "Неизвестная лёгкость отёла"},
        {"calving without calves", [&] { s.calving(cow, "2024-06-01", "", "easy", {}); },
         "Нужно указать хотя бы одного телёнка"},
        {"second dry-off", [&] { s.dry_off(dry, "2024-06-01"); }, "Животное уже находится в сухостое"},
        {"dry milk status", [&] { s.dry_off(dry_milk_only, "2024-06-01"); },
         "Животное уже находится в сухостое"},
        {"dry repro status", [&] { s.dry_off(dry_repro_only, "2024-06-01"); },
         "Животное уже находится в сухостое"},
    };
    expect_refused(cases);

    // An impossible date is the date parser's error, not a herd rule, and is checked before codes.
    const std::vector<std::function<void()>> bad_dates = {
        [&] { s.inseminate(cow, "2024-02-30", "artificial"); },
        [&] { s.pregnancy_check(cow, "2024-13-01", "maybe"); },
        [&] { s.dry_off(cow, "01.06.2024"); },
        [&] { s.calving(cow, "", "", "hard", {}); },
    };
    // Three of the four calls also carry an unknown code, and the calving has no calves either.
    // Getting the date error from them proves that the date is parsed first.
    for (std::size_t i = 0; i < bad_dates.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string before = snapshot();
        // The order of the handlers matters if DomainError derives from std::invalid_argument: a
        // herd rule must be reported, not accepted as a date error.
        try {
            bad_dates[i]();
            ADD_FAILURE() << "accepted";
        } catch (const DomainError& e) {
            ADD_FAILURE() << "herd rule instead of a date error: " << e.what();
        } catch (const std::invalid_argument&) {
        }
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(ReproductionTest, HeiferYoungerThanThirteenMonthsOnTodayIsNotInseminated) {
    // Today is 2024-06-15 on the fixture's clock. The heifer born 2023-05-16 would be 13 months
    // old on the event date 2024-07-01, yet she is refused because she is 12 months old today. The
    // limit applies to the type "heifer" only: a pregnant heifer and a cow of five months pass.
    struct Case {
        const char* type;
        std::optional<std::string> birth;
        const char* date;
        bool accepted;
    } cases[] = {
        {"heifer", "2023-05-16", "2024-06-15", false},  // 12 months and 30 days
        {"heifer", "2023-05-15", "2024-06-15", true},   // exactly 13 months
        {"heifer", std::nullopt, "2024-06-15", true},   // age unknown
        {"heifer", "2023-05-16", "2024-07-01", false},  // the age counts on today, not on the event date
        {"pregnant_heifer", "2024-01-01", "2024-06-15", true}, {"cow", "2024-01-01", "2024-06-15", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.birth.value_or("-") + " " + c.date);
        AnimalRow row;
        row.tag = "H" + std::to_string(++n);
        row.animal_type = c.type;
        row.birth_date = c.birth;
        const std::int64_t id = insert_animal(row);
        const std::string before = snapshot();
        // The helper returns the text of the refusal, or an empty string when the operation goes
        // through, so one call serves both outcomes.
        const std::string message = refusal([&] { service().inseminate(id, c.date, "natural"); });
        if (c.accepted) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(animal(id).text("repro_status"), "inseminated");
        } else {
            EXPECT_EQ(message, "Тёлка моложе 13 месяцев и ещё не готова к осеменению");
            EXPECT_EQ(snapshot(), before);
        }
    }
    // The age is checked before the method.
    AnimalRow young;
    young.tag = "Y";
    young.animal_type = "heifer";
    young.birth_date = "2024-01-01";
    // Born on 2024-01-01 she is five months old, and the method is unknown as well, so the message
    // reveals which check comes first.
    const std::int64_t id = insert_animal(young);
    EXPECT_EQ(refusal([&] { service().inseminate(id, "2024-06-01", "bad"); }),
              "Тёлка моложе 13 месяцев и ещё не готова к осеменению");
}

TEST_F(ReproductionTest, InseminationStoresTheRowAndMakesAnyFemaleInseminated) {
    // No starting status blocks an insemination, not even "pregnant" or "dry"; afterwards the
    // status is the same for all of them.
    for (const char* status : {"open", "pregnant", "dry", "postpartum", "inseminated"}) {
        SCOPED_TRACE(status);
        const std::int64_t id = female(std::string("I-") + status, "cow", status);
        // The date is written with one-digit parts and must be stored as 2024-06-03. The bull's
        // tag has spaces around it, which must survive in the row and in the history.
        const std::int64_t ins = service().inseminate(id, "2024-6-3", "synchronization", "Ivanov", " B7 ",
                                                      "L-12", "Ovsynch", "note");
        const Row cow = animal(id);
        EXPECT_EQ(cow.text("repro_status"), "inseminated");
        // Insemination changes the reproductive status and leaves the milk status alone, also for
        // the cow whose reproductive status was "dry".
        EXPECT_EQ(cow.text("milk_status"), "milking");
        const auto stored = db().fetchone("SELECT * FROM inseminations WHERE id = ?", {ins});
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->integer("animal_id"), id);
        EXPECT_EQ(stored->text("event_date"), "2024-06-03");
        EXPECT_EQ(stored->text("method"), "synchronization");
        EXPECT_EQ(stored->text("inseminator"), "Ivanov");
        EXPECT_EQ(stored->text("bull_tag"), " B7 ");
        EXPECT_EQ(stored->text("dose_lot"), "L-12");
        EXPECT_EQ(stored->text("synchronization_scheme"), "Ovsynch");
        EXPECT_EQ(stored->text("note"), "note");
        const auto entries = history(id);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].event_type, "insemination");
        EXPECT_EQ(entries[0].event_date, "2024-06-03");
        // The keys are in alphabetical order with a space after each colon and comma; a change in
        // the JSON writer would show here.
        EXPECT_EQ(entries[0].details_json, R"({"bull_tag": " B7 ", "method": "synchronization"})");
    }
}

TEST_F(ReproductionTest, PregnancyCheckMovesStatusAndCategory) {
    // Only a doubtful result sets a next check, 15 days after the event: 2024-03-01 gives
    // 2024-03-16. A pregnant result turns a heifer into a pregnant heifer but leaves a cow a cow.
    struct Case {
        const char* type;
        const char* result;
        const char* type_after;
        const char* status_after;
        std::optional<std::string> next_check;
        const char* details;
    } cases[] = {
        {"heifer", "pregnant", "pregnant_heifer", "pregnant", std::nullopt,
         R"({"next_check_date": null, "result": "pregnant"})"},
        {"cow", "pregnant", "cow", "pregnant", std::nullopt,
         R"({"next_check_date": null, "result": "pregnant"})"},
        {"heifer", "doubtful", "heifer", "inseminated", "2024-03-16",
         R"({"next_check_date": "2024-03-16", "result": "doubtful"})"},
        {"cow", "open", "cow", "open", std::nullopt, R"({"next_check_date": null, "result": "open"})"},
        // Once pregnant, a heifer stays a pregnant heifer even when the next check finds her open.
        {"pregnant_heifer", "open", "pregnant_heifer", "open", std::nullopt,
         R"({"next_check_date": null, "result": "open"})"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.result);
        // Starting from "inseminated" makes the moves to "pregnant" and "open" visible; a doubtful
        // result has to leave her at "inseminated".
        const std::int64_t id = female("P" + std::to_string(++n), c.type, "inseminated");
        const std::int64_t check = service().pregnancy_check(id, "2024-03-01", c.result, "n");
        const Row cow = animal(id);
        EXPECT_EQ(cow.text("animal_type"), c.type_after);
        EXPECT_EQ(cow.text("repro_status"), c.status_after);
        const auto stored = db().fetchone("SELECT * FROM pregnancy_checks WHERE id = ?", {check});
        ASSERT_TRUE(stored);
        // An absent next check must be NULL in the column, read as an empty optional, and null in
        // the JSON, not an empty string.
        EXPECT_EQ(stored->opt_text("next_check_date"), c.next_check);
        EXPECT_EQ(stored->text("result"), c.result);
        EXPECT_EQ(stored->text("note"), "n");
        const auto entries = history(id);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].event_type, "pregnancy_check");
        EXPECT_EQ(entries[0].event_date, "2024-03-01");
        EXPECT_EQ(entries[0].details_json, c.details);
    }
}

TEST_F(ReproductionTest, OpenCheckMarksProblemAfterFourInseminationsSinceLastCalving) {
    // The mark needs an open result and at least four inseminations since the last calving, or in
    // total if she never calved. In the third case six are recorded but only three follow
    // 2024-01-10. In the fourth, the one on the calving day itself counts, which makes four of
    // five. The last case has none and keeps its earlier mark, so an open check never clears it.
    struct Case {
        const char* what;
        std::optional<std::string> last_calving;
        std::vector<std::string> inseminations;
        const char* result;
        bool already_problematic;
        bool problematic;
    } cases[] = {
        {"never calved, three",
         std::nullopt,
         {"2023-01-01", "2023-02-01", "2023-03-01"},
         "open",
         false,
         false},
        {"never calved, four",
         std::nullopt,
         {"2023-01-01", "2023-02-01", "2023-03-01", "2023-04-01"},
         "open",
         false,
         true},
        {"three since calving",
         "2024-01-10",
         {"2023-01-01", "2023-02-01", "2023-03-01", "2024-02-01", "2024-03-01", "2024-04-01"},
         "open",
         false,
         false},
        {"four since calving, one on its day",
         "2024-01-10",
         {"2023-03-01", "2024-01-10", "2024-02-01", "2024-03-01", "2024-04-01"},
         "open",
         false,
         true},
        {"pregnant result",
         std::nullopt,
         {"2023-01-01", "2023-02-01", "2023-03-01", "2023-04-01"},
         "pregnant",
         false,
         false},
        {"doubtful result",
         std::nullopt,
         {"2023-01-01", "2023-02-01", "2023-03-01", "2023-04-01"},
         "doubtful",
         false,
         false},
        {"never cleared", std::nullopt, {}, "open", true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t id = female("Q" + std::to_string(++n));
        // Without a calving date the column stays unset, which is the state in which all recorded
        // inseminations count.
        if (c.last_calving) set(id, "last_calving_date", *c.last_calving);
        if (c.already_problematic) set(id, "problematic", std::int64_t{1});
        for (const auto& date : c.inseminations) insert_insemination(id, date);
        // The check is dated after all the inseminations listed above, so none of them lies ahead
        // of it.
        service().pregnancy_check(id, "2024-05-01", c.result);
        EXPECT_EQ(animal(id).integer("problematic"), c.problematic ? 1 : 0);
    }
}

TEST_F(ReproductionTest, FourthInseminationThroughTheServiceThenOpenMarksProblem) {
    const std::int64_t id = female("R1");
    auto s = service();
    // Here the rows come from the service itself, so the dates it stores must be ones that the
    // count in pregnancy_check can use.
    for (const char* date : {"2024-01-01", "2024-02-01", "2024-03-01"}) s.inseminate(id, date, "natural");
    s.pregnancy_check(id, "2024-03-20", "open");
    EXPECT_EQ(animal(id).integer("problematic"), 0);
    // The open check in between does not restart the count: three earlier inseminations plus this
    // one reach four.
    s.inseminate(id, "2024-04-01", "natural");
    s.pregnancy_check(id, "2024-04-20", "open");
    EXPECT_EQ(animal(id).integer("problematic"), 1);
}

TEST_F(ReproductionTest, DryOffWarnsWhenPregnancyIsNotConfirmed) {
    // An unconfirmed pregnancy is a warning, not a refusal. The dry-off still happens, and the
    // same list is returned to the caller and kept in the history. The condition is the status
    // "pregnant" exactly, so "inseminated" warns too.
    struct Case {
        const char* status;
        const char* details;
        std::vector<std::string> warnings;
    } cases[] = {
        {"pregnant", R"({"warnings": []})", {}},
        {"inseminated",
         R"({"warnings": ["Животное не подтверждено стельным"]})",
         {"Животное не подтверждено стельным"}},
        {"open",
         R"({"warnings": ["Животное не подтверждено стельным"]})",
         {"Животное не подтверждено стельным"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::int64_t id = female("D" + std::to_string(++n), "cow", c.status);
        // The spaces around the responsible person's name are expected to be trimmed, whereas a
        // bull's tag is stored by inseminate as typed.
        const DryOffResult out = service().dry_off(id, "2024-06-01", "  Petrov ", "note");
        EXPECT_EQ(out.warnings, c.warnings);
        const Row cow = animal(id);
        EXPECT_EQ(cow.text("milk_status"), "dry");
        // Both status columns become "dry", and either of them is enough to refuse another
        // dry-off.
        EXPECT_EQ(cow.text("repro_status"), "dry");
        const auto stored = db().fetchone("SELECT * FROM dry_offs WHERE id = ?", {out.id});
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->text("responsible"), "Petrov");
        EXPECT_EQ(stored->text("note"), "note");
        const auto entries = history(id);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].event_type, "dry_off");
        EXPECT_EQ(entries[0].details_json, c.details);
    }
}

// One live and one dead calf are recorded together to show what differs. Both get a row under the
// calving, but only the live one becomes an animal.
TEST_F(ReproductionTest, CalvingOfTwinsCreatesTheLiveCalfAndMakesTheMotherAFreshCow) {
    const std::int64_t mother = female("M-1", "pregnant_heifer", "pregnant");
    // These values tell inherited fields from fixed ones: the calf takes over the mother's breed
    // and herd number but goes into the group "calves". The mother's own group "dry" must change
    // to "fresh".
    db().execute("UPDATE animals SET breed = 'Holstein', herd_no = '2', group_name = 'dry' WHERE id = ?",
                 {mother});
    // Its tag is reused for the dead calf below. That must be accepted, because a dead calf gets
    // no animal row with which the tag could clash.
    const std::int64_t existing = female("OLD");

    // The fields of a calf are tag, sex, born alive and weight. The spaces around the tag and the
    // sex of the first one must be trimmed before they are checked and stored.
    const CalvingResult out =
        service().calving(mother, "2024-06-10", "06:30", "assisted",
                          {{" C-1 ", " female ", true, 38.5}, {"OLD", "male", false, std::nullopt}}, "twins");

    ASSERT_EQ(out.calf_ids.size(), 1u);
    EXPECT_TRUE(out.warnings.empty());
    const std::int64_t calf_id = out.calf_ids[0];
    EXPECT_NE(calf_id, existing);

    const auto calving = db().fetchone("SELECT * FROM calvings WHERE id = ?", {out.calving_id});
    ASSERT_TRUE(calving);
    EXPECT_EQ(calving->integer("animal_id"), mother);
    EXPECT_EQ(calving->text("event_date"), "2024-06-10");
    EXPECT_EQ(calving->text("event_time"), "06:30");
    EXPECT_EQ(calving->text("ease"), "assisted");
    // The count includes the dead calf, unlike calf_ids, which has one entry.
    EXPECT_EQ(calving->integer("calf_count"), 2);
    EXPECT_EQ(calving->text("note"), "twins");

    const auto calves =
        db().fetchall("SELECT * FROM calving_calves WHERE calving_id = ? ORDER BY id", {out.calving_id});
    ASSERT_EQ(calves.size(), 2u);
    EXPECT_EQ(calves[0].integer("calf_animal_id"), calf_id);
    EXPECT_EQ(calves[0].text("sex"), "female");
    EXPECT_DOUBLE_EQ(calves[0].real("birth_weight"), 38.5);
    EXPECT_EQ(calves[0].integer("born_alive"), 1);
    // A dead calf keeps its sex but links to no animal, and a weight that was not given is NULL
    // rather than 0.
    EXPECT_TRUE(calves[1].is_null("calf_animal_id"));
    EXPECT_EQ(calves[1].text("sex"), "male");
    EXPECT_TRUE(calves[1].is_null("birth_weight"));
    EXPECT_EQ(calves[1].integer("born_alive"), 0);

    const Row calf = animal(calf_id);
    EXPECT_EQ(calf.text("tag"), "C-1");
    EXPECT_EQ(calf.text("animal_type"), "calf");
    EXPECT_EQ(calf.text("sex"), "female");
    // The calving date serves as both the birth date and the arrival date of the calf.
    EXPECT_EQ(calf.text("birth_date"), "2024-06-10");
    EXPECT_EQ(calf.text("arrival_date"), "2024-06-10");
    EXPECT_EQ(calf.text("breed"), "Holstein");
    EXPECT_EQ(calf.text("herd_no"), "2");
    EXPECT_EQ(calf.text("group_name"), "calves");
    EXPECT_EQ(calf.text("mother_tag"), "M-1");
    EXPECT_EQ(calf.text("father_tag"), "");
    EXPECT_EQ(calf.text("source"), "calving");
    EXPECT_EQ(calf.text("milk_status"), "");
    // A newborn calf starts as "open" with an empty milk status, so it does not show up as milking
    // or inseminated.
    EXPECT_EQ(calf.text("repro_status"), "open");
    EXPECT_EQ(calf.text("photo_path"), "");
    EXPECT_EQ(calf.integer("is_disposed"), 0);

    const Row cow = animal(mother);
    // The mother was a pregnant heifer; calving makes her a cow and gives her "postpartum" in both
    // status columns. The stored calving date is the point from which later inseminations are
    // counted.
    EXPECT_EQ(cow.text("animal_type"), "cow");
    EXPECT_EQ(cow.text("milk_status"), "postpartum");
    EXPECT_EQ(cow.text("repro_status"), "postpartum");
    EXPECT_EQ(cow.text("group_name"), "fresh");
    EXPECT_EQ(cow.text("last_calving_date"), "2024-06-10");

    // Calf and mother each get one entry of their own. The mother's lists the ids of the live
    // calves only, so the dead twin does not appear in it.
    const auto calf_history = history(calf_id);
    ASSERT_EQ(calf_history.size(), 1u);
    EXPECT_EQ(calf_history[0].event_type, "animal_created_at_calving");
    EXPECT_EQ(calf_history[0].event_date, "2024-06-10");
    EXPECT_EQ(calf_history[0].details_json, R"({"mother_tag": "M-1"})");
    const auto mother_history = history(mother);
    ASSERT_EQ(mother_history.size(), 1u);
    EXPECT_EQ(mother_history[0].event_type, "calving");
    EXPECT_EQ(mother_history[0].details_json,
              R"({"calves": [)" + std::to_string(calf_id) + R"(], "warnings": []})");
}

TEST_F(ReproductionTest, CalvingCategoryAndWarningByMotherState) {
    // The warning depends on repro_status alone: a heifer with the status "pregnant" gives none,
    // while a pregnant_heifer with the status "inseminated" does. The type becomes "cow" in all
    // cases, and the warning does not stop the calving.
    struct Case {
        const char* type;
        const char* status;
        const char* type_after;
        bool warned;
    } cases[] = {
        {"heifer", "pregnant", "cow", false},
        {"pregnant_heifer", "inseminated", "cow", true},
        {"cow", "pregnant", "cow", false},
        {"cow", "dry", "cow", true},  // a dried-off cow is not "pregnant" any more
        {"cow", "open", "cow", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.status);
        const std::string tag = "W" + std::to_string(++n);
        const std::int64_t id = female(tag, c.type, c.status);
        // The calf's tag is built from the mother's, because a tag used by an earlier case would
        // be refused. Leaving out the last two fields makes it a live calf of unknown weight.
        const CalvingResult out = service().calving(id, "2024-06-01", "", "easy", {{tag + "-calf", "male"}});
        EXPECT_EQ(animal(id).text("animal_type"), c.type_after);
        EXPECT_EQ(out.warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(out.warnings[0], "Животное не подтверждено стельным");
            // The text is put together at run time because the calf's id is assigned by the
            // database.
            EXPECT_EQ(history(id).back().details_json,
                      R"({"calves": [)" + std::to_string(out.calf_ids[0]) +
                          R"(], "warnings": ["Животное не подтверждено стельным"]})");
        }
    }
}

// The first calf is already written when the second one fails: all of it must go.
TEST_F(ReproductionTest, CalvingThatFailsOnItsSecondCalfLeavesNoTrace) {
    // The mother is pregnant and the calving date is valid, so the second calf is the only cause
    // of a refusal.
    const std::int64_t mother = female("M-2", "cow", "pregnant");
    female("OLD");
    // A dead calf still needs a sex, while a live one also needs a tag that is not blank. The
    // message shows the tag trimmed, so " OLD " is reported as OLD. The second row repeats the tag
    // of its own twin, which no animal had before the call.
    struct Case {
        const char* what;
        CalfInput second;
        const char* message;
    } cases[] = {
        {"tag of an existing animal", {" OLD ", "male"}, "Бирка телёнка OLD уже существует"},
        {"tag of the first calf", {"NEW-1", "female"}, "Бирка телёнка NEW-1 уже существует"},
        {"no sex", {"NEW-2", ""}, "У каждого телёнка должен быть указан пол"},
        {"unknown sex", {"NEW-2", "f"}, "У каждого телёнка должен быть указан пол"},
        {"dead calf without sex", {"", " ", false}, "У каждого телёнка должен быть указан пол"},
        {"live calf without tag", {"  ", "male"}, "У каждого живого телёнка должна быть новая бирка"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = snapshot();
        EXPECT_EQ(refusal([&] {
                      // The first calf is valid and the same in all cases. If one case left NEW-1
                      // behind, the next would be refused for that tag and show the wrong message.
                      service().calving(mother, "2024-06-01", "", "normal", {{"NEW-1", "female"}, c.second});
                  }),
                  c.message);
        EXPECT_EQ(snapshot(), before);
    }
    // Repeats the check on named tables, so that it does not rest on the snapshots alone. The
    // history is empty because the two cows were inserted without entries.
    EXPECT_EQ(count("calvings"), 0);
    EXPECT_EQ(count("calving_calves"), 0);
    EXPECT_EQ(count("animal_history"), 0);
    EXPECT_FALSE(AnimalService(db()).by_tag("NEW-1"));
    EXPECT_EQ(animal(mother).text("repro_status"), "pregnant");
}

TEST_F(ReproductionTest, InbreedingWarningsInTheirOrder) {
    const std::string is_father = "Выбранный бык указан как отец животного";
    const std::string not_male = "Выбранная бирка принадлежит не самцу";
    const std::string same_mother = "У животного и быка совпадает мать";
    const std::string same_father = "У животного и быка совпадает отец";
    const std::string is_parent = "Выбранный бык совпадает с указанным родителем";
    // The animal's parents, the tag typed for the bull and the bull's own record vary separately.
    // Without a registered bull only the comparison with the animal's father can warn. Bull equal
    // to father and bull equal to mother give different messages. A shared parent gives two
    // warnings, one for the parent and one for the shared ancestor. Where B stands in all places,
    // no shared ancestor is listed although B is in both pedigrees.
    struct Case {
        const char* what;
        const char* mother;
        const char* father;
        const char* bull_input;
        bool bull_registered;
        const char* bull_sex;
        const char* bull_mother;
        const char* bull_father;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"no bull", "M", "P", "   ", false, "", "", "", {}},
        {"unregistered stranger", "M", "P", "X", false, "", "", "", {}},
        {"unregistered father", "M", "B", " B ", false, "", "", "", {is_father}},
        {"registered father", "M", "B", "B", true, "male", "", "", {is_father}},
        {"unrelated bull", "M", "P", "B", true, "male", "BM", "BP", {}},
        {"female under the tag", "M", "P", "B", true, "female", "", "", {not_male}},
        {"half brother by the mother",
         "M",
         "P",
         "B",
         true,
         "male",
         "M",
         "Q",
         {same_mother, "Общие известные предки: M"}},
        {"half brother by the father",
         "M",
         "P",
         "B",
         true,
         "male",
         "N",
         "P",
         {same_father, "Общие известные предки: P"}},
        {"bull recorded as the mother", "B", "P", "B", true, "male", "", "", {is_parent}},
        {"everything at once",
         "B",
         "B",
         "B",
         true,
         "female",
         "B",
         "B",
         {is_father, not_male, same_mother, same_father, is_parent}},
        {"empty parents match nothing", "", "", "B", true, "male", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse the tags F and B, and a bull left over from an earlier case would count
        // as registered.
        db().execute("DELETE FROM animals");
        const std::int64_t id = relative("F", c.mother, c.father);
        // The type is "bull" even for the female, so the warning about a non-male must come from
        // the sex column.
        if (c.bull_registered) relative("B", c.bull_mother, c.bull_father, "bull", c.bull_sex);
        const std::string before = snapshot();
        // Comparing whole vectors fixes the order of the warnings as well as their text.
        EXPECT_EQ(service().inbreeding_warnings(id, c.bull_input), c.warnings);
        EXPECT_EQ(snapshot(), before);
    }
}

// F's mother names F again, and G and 9 name each other: the walk still stops after three
// generations. Z is F's great-great-grandmother but the bull's great-grandmother, so it is not shared.
TEST_F(ReproductionTest, SharedAncestorsOverAPedigreeWithLoops) {
    // Within three generations F reaches M and P, then F, G and 10, then 9 through G; the mother Z
    // of 9 would be the fourth.
    const std::int64_t f = relative("F", "M", "P");
    relative("M", "F", "G");
    relative("P", "10", "");
    relative("G", "9", "");
    relative("9", "Z", "G");
    relative("B", "BM", "BP", "bull", "male");
    relative("BM", "9", "");
    relative("BP", "10", "");
    // The bull reaches 9 and 10 in his second generation and G in his third, through 9. An
    // ancestor counts at any depth within the limit, and 10 counts without being registered. Tags
    // are sorted as text, which puts "10" before "9" and digits before letters.
    EXPECT_EQ(service().inbreeding_warnings(f, "B"),
              std::vector<std::string>{"Общие известные предки: 10, 9, G"});
}

}  // namespace
}  // namespace korvella
