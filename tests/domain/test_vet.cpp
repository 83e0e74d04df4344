/*
 * Exercises the veterinary service against the fixture's database, checking what its calls store
 * and what they refuse. A typical test inserts animals with cow, calls the service, then reads the
 * tables back with plain SQL, so a wrong write can't hide behind the service's own reads. Refusals
 * go as tables of lambdas and expected messages to expect_refused, while bad dates, which fail
 * with a different error, are checked through date_error with snapshot() compared before and
 * after. Expected time stamps rest on the fixture clock standing at 2024-06-15 12:00:00 until a
 * test moves it with pin.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/text.h"
#include "domain/vet.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {

using testing::AnimalRow;

using testing::date_error;
using testing::refusal;

// Numbering starts at 1, so "Drug n" sits at index n - 1 and should be stored at position n. The
// other four fields stay empty, leaving the name as the one thing that makes a record count.
std::vector<DrugRecord> named_drugs(int n) {
    std::vector<DrugRecord> drugs;
    for (int i = 1; i <= n; ++i) drugs.push_back({"Drug " + std::to_string(i), "", "", "", ""});
    return drugs;
}

class VetTest : public testing::HerdTest {
  protected:
    // Builds a new service on each call, so whatever a later call sees of an earlier one has come
    // through the database.
    VetService service() { return VetService(db()); }
    Row animal(std::int64_t id) { return AnimalService(db()).get(id); }

    // The defaults give an active animal with no herd and no group. Passing true for disposed
    // produces what the refusal messages call an archived animal.
    std::int64_t cow(const std::string& tag, const std::string& herd = "", const std::string& group = "",
                     bool disposed = false) {
        AnimalRow row;
        row.tag = tag;
        row.herd_no = herd;
        row.group_name = group;
        row.is_disposed = disposed;
        return insert_animal(row);
    }

    // Sorting by the link row's id gives the order in which links were inserted, not the order of
    // animal ids. The test for repeated ids depends on that difference.
    std::vector<std::int64_t> vaccinated(std::int64_t vaccination_id) {
        std::vector<std::int64_t> ids;
        for (const auto& r :
             db().fetchall("SELECT animal_id FROM animal_vaccinations WHERE vaccination_id = ? "
                           "ORDER BY id",
                           {vaccination_id}))
            ids.push_back(r.integer("animal_id"));
        return ids;
    }

    // Covers the history of all animals, in insertion order. A test that makes several calls
    // therefore has to skip the entries left by earlier ones.
    std::vector<std::int64_t> with_history(const std::string& event_type) {
        std::vector<std::int64_t> ids;
        for (const auto& r : db().fetchall(
                 "SELECT animal_id FROM animal_history WHERE event_type = ? ORDER BY id", {event_type}))
            ids.push_back(r.integer("animal_id"));
        return ids;
    }
};

// Several cases break more than one rule at once, so the message that comes back shows which check
// runs first. The archived animal, for example, also gets an empty diagnosis, yet the refusal is
// about the archive.
TEST_F(VetTest, TreatmentRefusalsInTheirOrderWriteNothing) {
    const std::int64_t id = cow("T1");
    const std::int64_t archived = cow("T2", "", "", true);
    auto s = service();
    const char* d = "2024-05-10";
    // Nine named drugs, one empty record and one with a blank name make 11 records but only 9
    // usable ones. The refusal shows that the limit of 10 applies to the list as passed, before
    // blanks are dropped. Its case also passes -1 milk days, so the count is checked ahead of the
    // waiting periods.
    std::vector<DrugRecord> eleven = named_drugs(9);
    eleven.push_back({});
    eleven.push_back({" ", "1", "ml", "im", "3d"});

    const std::vector<testing::Refused> cases = {
        {"unknown id", [&] { s.treatment(9999, d, "other", "x", {}); }, "Животное не найдено"},
        {"archived, before the diagnosis", [&] { s.treatment(archived, d, "other", "", {}); },
         "Архивному животному нельзя добавить лечение"},
        {"blank diagnosis, before the system", [&] { s.treatment(id, d, "bones", " \t ", {}); },
         "Диагноз обязателен"},
        {"system, before the outcome", [&] { s.treatment(id, d, "bones", "x", {}, 0, 0, "", "dead"); },
         "Неизвестная система заболевания"},
        {"outcome, before the drugs", [&] { s.treatment(id, d, "other", "x", eleven, 0, 0, "", "dead"); },
         "Неизвестный исход лечения"},
        {"eleven drugs, some blank", [&] { s.treatment(id, d, "other", "x", eleven, -1); },
         "Разрешено не более 10 препаратов"},
        {"negative milk days", [&] { s.treatment(id, "bad date", "other", "x", {}, -1, 0); },
         "Срок ожидания не может быть отрицательным"},
        {"negative meat days", [&] { s.treatment(id, d, "other", "x", {}, 0, -3); },
         "Срок ожидания не может быть отрицательным"},
    };
    expect_refused(cases);
    const std::string before = snapshot();
    // 30 February has the right shape but does not exist. The "bad date" in the negative milk days
    // case never gets this far, because the day counts are checked before the date is parsed.
    EXPECT_TRUE(date_error([&] { s.treatment(id, "2024-02-30", "other", "x", {}); }));
    EXPECT_EQ(snapshot(), before);
}

// A position is the place in the list as entered, counted before blank names are dropped. Ten
// records with the second one blank give 9 rows at positions 1, 3, 4 and so on up to 10, so the
// gap at 2 stays visible.
TEST_F(VetTest, TreatmentStoresDrugPositionsWithGaps) {
    const std::int64_t id = cow("T1");
    std::vector<DrugRecord> drugs = named_drugs(10);
    drugs[0] = {" A ", " 5 ", "ml", " im ", "3 days"};
    // Has a dose but only blanks for a name: the name alone decides whether a record is stored.
    drugs[1] = {"   ", "1", "", "", ""};
    drugs[2] = {"B", "", "", "", ""};
    const std::int64_t treatment = service().treatment(id, "2024-05-10", "mastitis", " Mastitis ", drugs);

    const auto rows =
        db().fetchall("SELECT * FROM treatment_drugs WHERE treatment_id = ? ORDER BY position", {treatment});
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0].integer("position"), 1);
    EXPECT_EQ(rows[0].text("name"), "A");
    // Only the name is trimmed. Dose and route keep their surrounding blanks exactly as typed.
    EXPECT_EQ(rows[0].text("dose"), " 5 ");
    EXPECT_EQ(rows[0].text("unit"), "ml");
    EXPECT_EQ(rows[0].text("route"), " im ");
    EXPECT_EQ(rows[0].text("duration"), "3 days");
    EXPECT_EQ(rows[1].integer("position"), 3);
    EXPECT_EQ(rows[1].text("name"), "B");
    EXPECT_EQ(rows[8].integer("position"), 10);
}

// Each end date is the visit date plus its number of days, worked out separately for milk and
// meat. From 2024-12-15, 30 days lead to 2025-01-14 and 60 days to 2025-02-13, across the year's
// end. Zero days mean no waiting period and are stored as null, not as the visit date.
TEST_F(VetTest, WithdrawalEndsFollowTheVisitDate) {
    struct Case {
        const char* visit;
        int milk_days;
        int meat_days;
        std::optional<std::string> milk_until;
        std::optional<std::string> meat_until;
        // Compared as exact text, so key order, spacing and null all matter. The diagnosis here
        // keeps the blanks around it, while the column in treatments is trimmed.
        const char* details;
    } cases[] = {
        {"2024-05-10", 0, 5, std::nullopt, "2024-05-15",
         R"({"diagnosis": " Mastitis ", "meat_until": "2024-05-15", "milk_until": null})"},
        {"2024-05-10", 1, 0, "2024-05-11", std::nullopt,
         R"({"diagnosis": " Mastitis ", "meat_until": null, "milk_until": "2024-05-11"})"},
        {"2024-12-15", 30, 60, "2025-01-14", "2025-02-13",
         R"({"diagnosis": " Mastitis ", "meat_until": "2025-02-13", "milk_until": "2025-01-14"})"},
        {"2024-2-9", 0, 0, std::nullopt, std::nullopt,
         R"({"diagnosis": " Mastitis ", "meat_until": null, "milk_until": null})"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.visit + std::string(" ") + std::to_string(c.milk_days) + "/" +
                     std::to_string(c.meat_days));
        // A new animal for each case leaves one history entry per animal, which lets the fetchone
        // by animal_id below find the right one.
        const std::int64_t id = cow("W" + std::to_string(++n));
        const std::int64_t treatment =
            service().treatment(id, c.visit, "mastitis", " Mastitis ", {}, c.milk_days, c.meat_days,
                                "Dr. Ivanov", "chronic", "note");
        const auto row = db().fetchone("SELECT * FROM treatments WHERE id = ?", {treatment});
        ASSERT_TRUE(row);
        EXPECT_EQ(row->integer("animal_id"), id);
        // The visit date is stored in ISO form whatever the input looked like: "2024-2-9" becomes
        // "2024-02-09".
        EXPECT_EQ(row->text("visit_date"), parse_date(c.visit).toString(Qt::ISODate).toStdString());
        EXPECT_EQ(row->text("diagnosis"), "Mastitis");
        EXPECT_EQ(row->integer("withdrawal_milk_days"), c.milk_days);
        EXPECT_EQ(row->integer("withdrawal_meat_days"), c.meat_days);
        EXPECT_EQ(row->opt_text("milk_until"), c.milk_until);
        EXPECT_EQ(row->opt_text("meat_until"), c.meat_until);
        EXPECT_EQ(row->text("responsible"), "Dr. Ivanov");
        EXPECT_EQ(row->text("outcome"), "chronic");
        EXPECT_EQ(row->text("note"), "note");
        const auto entry = db().fetchone("SELECT * FROM animal_history WHERE animal_id = ?", {id});
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->text("event_type"), "treatment");
        EXPECT_EQ(entry->text("event_date"), row->text("visit_date"));
        EXPECT_EQ(entry->text("details_json"), c.details);
    }
}

// Only "recovered" clears the control flag. The other outcomes tried here, an empty one included,
// set it.
TEST_F(VetTest, OutcomeSetsVeterinaryControl) {
    struct Case {
        const char* outcome;
        int vet_control;
    } cases[] = {{"", 1},        {"recovered", 0}, {"chronic", 1},
                 {"guarded", 1}, {"disposed", 1},  {"recovered", 0}};
    // One animal goes through all the cases, so each starts from the flag the previous one left.
    // That makes "recovered" prove it clears a set flag, and the "chronic" after it prove that a
    // cleared flag is set again.
    const std::int64_t id = cow("V1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        service().treatment(id, "2024-05-10", "other", "x", {}, 0, 0, "", c.outcome);
        const Row row = animal(id);
        EXPECT_EQ(row.integer("vet_control"), c.vet_control);
        EXPECT_EQ(row.integer("is_disposed"), 0);  // "disposed" is only an outcome, not a disposal
    }
}

// As with treatments, overlapping faults pin the order of the checks: the first case has both an
// unknown scope and an unreadable date, and the blank disease case has a blank vaccine as well.
TEST_F(VetTest, VaccinationRefusalsInTheirOrderWriteNothing) {
    const std::int64_t active = cow("A1", "1", "fresh");
    const std::int64_t archived = cow("A2", "1", "fresh", true);
    // The sole animal in herd 5, and archived, so a group vaccination of herd 5 selects nobody.
    // That case also passes the active animal's id, which must not be used in its place.
    cow("A3", "5", "x", true);
    auto s = service();
    const char* d = "2024-05-10";
    using Ids = std::optional<std::vector<std::int64_t>>;

    const std::vector<testing::Refused> cases = {
        {"scope, before the date", [&] { s.vaccination("bad", "FMD", "V", "", "", "herd"); },
         "Неизвестный режим вакцинации"},
        {"blank disease", [&] { s.vaccination(d, " ", "", "", "", "all"); }, "Заболевание обязательно"},
        {"blank vaccine", [&] { s.vaccination(d, "FMD", "  ", "", "", "all"); },
         "Название вакцины обязательно"},
        {"next date on the same day", [&] { s.vaccination(d, "FMD", "V", "", "", "group", {}, "", "", d); },
         "Следующая вакцинация должна быть позже текущей"},
        {"next date before", [&] { s.vaccination(d, "FMD", "V", "", "", "all", {}, "", "", "2024-05-09"); },
         "Следующая вакцинация должна быть позже текущей"},
        {"group without herd or group", [&] { s.vaccination(d, "FMD", "V", "", "", "group", {}, " ", "  "); },
         "Для групповой вакцинации нужен номер стада или группа"},
        {"archived id",
         [&] {
             // One archived id refuses the whole list. The active animal beside it is not
             // vaccinated on its own.
             s.vaccination(d, "FMD", "V", "", "", "individual", Ids{{active, archived}});
         },
         "Архивных или неизвестных животных вакцинировать нельзя"},
        {"unknown id", [&] { s.vaccination(d, "FMD", "V", "", "", "individual", Ids{{9999}}); },
         "Архивных или неизвестных животных вакцинировать нельзя"},
        {"empty id list",
         [&] { s.vaccination(d, "FMD", "V", "", "", "individual", std::vector<std::int64_t>{}); },
         "Не выбраны животные для вакцинации"},
        {"no id list", [&] { s.vaccination(d, "FMD", "V", "", "", "individual"); },
         "Не выбраны животные для вакцинации"},
        {"group of nobody", [&] { s.vaccination(d, "FMD", "V", "", "", "group", {}, "9", "", "2024-06-01"); },
         "Не выбраны животные для вакцинации"},
        {"group of archived animals only",
         [&] { s.vaccination(d, "FMD", "V", "", "", "group", Ids{{active}}, "5", "x", "2024-06-01"); },
         "Не выбраны животные для вакцинации"},
    };
    expect_refused(cases);
    const std::string before = snapshot();
    // Both dates are parsed, and an unreadable value in either one must stop the call before its
    // first write.
    EXPECT_TRUE(date_error([&] { s.vaccination("2024-02-30", "FMD", "V", "", "", "all"); }));
    EXPECT_TRUE(date_error([&] { s.vaccination(d, "FMD", "V", "", "", "all", {}, "", "", "next week"); }));
    EXPECT_EQ(snapshot(), before);
}

// Nothing active to vaccinate: no vaccination row, no link, no history entry, no plan.
TEST_F(VetTest, WholeHerdVaccinationOfAnEmptyHerdWritesNothing) {
    // The second pass adds an archived animal to the same database, so it must count for as little
    // as no animal at all. A next date is passed as well, because a plan opened before the
    // selection was checked would then show up in the snapshot.
    for (const bool with_archived : {false, true}) {
        SCOPED_TRACE(with_archived ? "only archived animals" : "no animals");
        if (with_archived) cow("GONE", "", "", true);
        const std::string before = snapshot();
        EXPECT_EQ(refusal([&] {
                      service().vaccination("2024-05-10", "FMD", "V", "", "", "all", std::nullopt, "", "",
                                            "2024-11-10");
                  }),
                  "Не выбраны животные для вакцинации");
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_EQ(count("vaccinations"), 0);
    EXPECT_EQ(count("vaccination_plans"), 0);
}

// An empty herd or group does not filter, and when both are given both must match. "fresh" alone
// takes a, b and e from different herds, herd 2 alone takes b and c, and the two together leave
// only b. Blanks around either value are ignored.
TEST_F(VetTest, VaccinationSelectsByHerdAndGroup) {
    const std::int64_t a = cow("a", "1", "fresh");
    const std::int64_t b = cow("b", "2", "fresh");
    const std::int64_t c = cow("c", "2", "dry");
    // Matches herd 2 and group "fresh" but is archived, so it is missing from every expected list.
    cow("d", "2", "fresh", true);
    const std::int64_t e = cow("e", "", "fresh");
    struct Case {
        const char* scope;
        const char* herd;
        const char* group;
        std::vector<std::int64_t> animals;
    } cases[] = {
        {"group", "", "fresh", {a, b, e}},
        {"group", "2", "", {b, c}},
        {"group", " 2 ", " fresh ", {b}},
        {"all", "7", "none", {a, b, c, e}},  // herd and group are stored but do not select
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.scope) + " [" + k.herd + "] [" + k.group + "]");
        // History piles up over the cases, so each one compares only the entries added after this
        // count. The four cases start at 0, 3, 5 and 6.
        const std::size_t history_before = with_history("vaccination").size();
        const VaccinationResult out =
            service().vaccination("2024-05-10", "FMD", "V", "", "", k.scope, std::nullopt, k.herd, k.group);
        EXPECT_EQ(out.animals, static_cast<int>(k.animals.size()));
        EXPECT_EQ(vaccinated(out.vaccination_id), k.animals);
        const auto all = with_history("vaccination");
        EXPECT_EQ(
            std::vector<std::int64_t>(all.begin() + static_cast<std::ptrdiff_t>(history_before), all.end()),
            k.animals);
        const auto row = db().fetchone("SELECT * FROM vaccinations WHERE id = ?", {out.vaccination_id});
        EXPECT_EQ(row->text("scope"), k.scope);
        EXPECT_EQ(row->text("herd_no"), trimmed(k.herd));
        EXPECT_EQ(row->text("group_name"), trimmed(k.group));
    }
    // None of these calls gave a next date, so none may open a plan.
    EXPECT_EQ(count("vaccination_plans"), 0);
}

// The list {b, a, b} becomes {b, a}: the first mention of an animal keeps its place and later ones
// are dropped. As a was inserted before b, a result sorted by id would come out the other way
// round and fail.
TEST_F(VetTest, IndividualVaccinationRemovesRepeatsAndKeepsTheFirstOrder) {
    const std::int64_t a = cow("a");
    const std::int64_t b = cow("b");
    cow("c");
    const VaccinationResult out = service().vaccination("2024-05-10", " Ящур ", " Vac ", " L1 ", " Dr ",
                                                        "individual", std::vector<std::int64_t>{b, a, b});
    // Counts animals after the repeats are removed, not the 3 ids passed in.
    EXPECT_EQ(out.animals, 2);
    EXPECT_EQ(vaccinated(out.vaccination_id), (std::vector<std::int64_t>{b, a}));
    const auto entries = db().fetchall("SELECT * FROM animal_history ORDER BY id");
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.text("event_type"), "vaccination");
        EXPECT_EQ(entry.text("event_date"), "2024-05-10");
        // History keeps the texts as typed, blanks included, while the vaccinations row checked
        // below holds the trimmed ones.
        EXPECT_EQ(entry.text("details_json"), R"({"disease": " Ящур ", "lot": " L1 ", "vaccine": " Vac "})");
    }
    const auto row = db().fetchone("SELECT * FROM vaccinations WHERE id = ?", {out.vaccination_id});
    EXPECT_EQ(row->text("disease"), "Ящур");
    EXPECT_EQ(row->text("vaccine"), "Vac");
    EXPECT_EQ(row->text("lot"), "L1");
    EXPECT_EQ(row->text("responsible"), "Dr");
    EXPECT_TRUE(row->is_null("next_date"));
    EXPECT_EQ(count("vaccination_plans"), 0);
}

TEST_F(VetTest, NextDateOpensAPlanAndLeavesOtherPlansAlone) {
    cow("a", "3", "fresh");
    // An open plan for the same disease on the very day of the vaccination. It must still be open
    // at the end, since vaccinating does not complete a plan, even one that matches.
    const std::int64_t old_plan = insert_plan("FMD", "2024-05-10");
    const VaccinationResult out = service().vaccination("2024-05-10", " FMD ", " Vac ", "L", " Dr ", "group",
                                                        std::nullopt, " 3 ", "", "2024-5-11", "own note");
    const auto row = db().fetchone("SELECT * FROM vaccinations WHERE id = ?", {out.vaccination_id});
    // One day after the vaccination is the smallest gap allowed, as the same day is refused. The
    // date is also rewritten from "2024-5-11" to ISO form.
    EXPECT_EQ(row->text("next_date"), "2024-05-11");
    EXPECT_EQ(row->text("note"), "own note");

    const auto plans = db().fetchall("SELECT * FROM vaccination_plans WHERE id <> ?", {old_plan});
    ASSERT_EQ(plans.size(), 1u);
    // The plan takes over the trimmed disease, vaccine, herd and responsible person, together with
    // the scope, so it describes the same selection again.
    EXPECT_EQ(plans[0].text("disease"), "FMD");
    EXPECT_EQ(plans[0].text("vaccine"), "Vac");
    EXPECT_EQ(plans[0].text("planned_date"), "2024-05-11");
    EXPECT_EQ(plans[0].text("scope"), "group");
    EXPECT_EQ(plans[0].text("herd_no"), "3");
    EXPECT_EQ(plans[0].text("group_name"), "");
    EXPECT_EQ(plans[0].text("responsible"), "Dr");
    // The plan gets a fixed note of its own, and "own note" stays with the vaccination.
    EXPECT_EQ(plans[0].text("note"), "Создано из вакцинации");
    EXPECT_EQ(plans[0].integer("completed"), 0);
    EXPECT_TRUE(plans[0].is_null("completed_at"));
    EXPECT_EQ(db().fetchone("SELECT completed FROM vaccination_plans WHERE id = ?", {old_plan})
                  ->integer("completed"),
              0);
}

// The plan form checks nothing but its date and scope: an empty disease is a plan too.
TEST_F(VetTest, AddPlanStoresAnOpenPlanAsTyped) {
    PlanInput input;
    input.planned_date = "2024-7-1";
    input.disease = " Ящур ";
    input.vaccine = "";
    input.scope = "group";
    input.herd_no = " 2 ";
    input.group_name = "fresh";
    input.responsible = " Dr ";
    input.note = "twice";
    const std::int64_t id = service().add_plan(input);
    // Reuses the input with two fields changed. The first plan is already stored, so its row must
    // still show the earlier values.
    input.disease = "";
    input.scope = "all";
    const std::int64_t blank = service().add_plan(input);

    const auto row = db().fetchone("SELECT * FROM vaccination_plans WHERE id = ?", {id});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("planned_date"), "2024-07-01");
    // Unlike a vaccination, a plan keeps its texts untrimmed. Only the date is rewritten, from
    // "2024-7-1" to "2024-07-01".
    EXPECT_EQ(row->text("disease"), " Ящур ");
    EXPECT_EQ(row->text("vaccine"), "");
    EXPECT_EQ(row->text("scope"), "group");
    EXPECT_EQ(row->text("herd_no"), " 2 ");
    EXPECT_EQ(row->text("group_name"), "fresh");
    EXPECT_EQ(row->text("responsible"), " Dr ");
    EXPECT_EQ(row->text("note"), "twice");
    EXPECT_EQ(row->integer("completed"), 0);
    EXPECT_TRUE(row->is_null("completed_at"));
    EXPECT_EQ(row->text("created_at"), "2024-06-15 12:00:00");
    const auto second = db().fetchone("SELECT * FROM vaccination_plans WHERE id = ?", {blank});
    EXPECT_EQ(second->text("disease"), "");
    EXPECT_EQ(second->text("scope"), "all");
    // Planning is not an event in an animal's life, so no history is written.
    EXPECT_EQ(count("animal_history"), 0);
}

TEST_F(VetTest, AddPlanRefusesAnUnknownScopeOrDate) {
    PlanInput input;
    input.planned_date = "2024-07-01";
    input.disease = "FMD";
    input.scope = "herd";
    expect_refused({{"unknown scope", [&] { service().add_plan(input); }, "Неизвестный режим вакцинации"}});
    input.scope = "all";
    // A real day written day first is refused rather than converted.
    input.planned_date = "01.07.2024";
    const std::string before = snapshot();
    EXPECT_TRUE(date_error([&] { service().add_plan(input); }));
    EXPECT_EQ(snapshot(), before);
}

// Completing a finished plan is not an error: it stays completed and the later time replaces the
// first stamp.
TEST_F(VetTest, CompletingAPlanStampsItAndAgainRenewsTheStamp) {
    const std::int64_t plan = insert_plan("FMD", "2024-06-20");
    const std::int64_t other = insert_plan("Rabies", "2024-06-21");
    service().complete_plan(plan);
    auto row = db().fetchone("SELECT * FROM vaccination_plans WHERE id = ?", {plan});
    EXPECT_EQ(row->integer("completed"), 1);
    EXPECT_EQ(row->text("completed_at"), "2024-06-15 12:00:00");

    // Moves the fixture clock on, since with the same time a renewed stamp could not be told from
    // the old one.
    pin("2024-06-16 08:30:00");
    service().complete_plan(plan);
    row = db().fetchone("SELECT * FROM vaccination_plans WHERE id = ?", {plan});
    EXPECT_EQ(row->integer("completed"), 1);
    EXPECT_EQ(row->text("completed_at"), "2024-06-16 08:30:00");

    const auto untouched = db().fetchone("SELECT * FROM vaccination_plans WHERE id = ?", {other});
    EXPECT_EQ(untouched->integer("completed"), 0);
    EXPECT_TRUE(untouched->is_null("completed_at"));
    // The table holds only the two plans inserted above, so this id matches no row.
    expect_refused(
        {{"unknown plan", [&] { service().complete_plan(other + 100); }, "План вакцинации не найден"}});
}

}  // namespace
}  // namespace korvella
