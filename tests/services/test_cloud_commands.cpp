#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "services/cloud.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {

using nlohmann::json;

class CommandTest : public testing::HerdTest {
  protected:
    // The base set-up comes first because CloudSync is constructed on the fixture's db().
    void SetUp() override {
        HerdTest::SetUp();
        cloud = std::make_unique<CloudSync>(db(), FarmConfig{});
    }

    void run(const std::string& uuid, const std::string& type, const json& payload) {
        cloud->_execute_command({{"command_uuid", uuid}, {"command_type", type}, {"payload", payload}});
    }
    // "status|result" of a command; "" when it left no row.
    std::string outcome(const std::string& uuid) {
        const auto row =
            db().fetchone("SELECT status, result FROM mobile_command_results WHERE command_uuid = ?", {uuid});
        return row ? row->text("status") + "|" + row->text("result") : std::string();
    }
    // Reads the first column of the first row by whatever name the query gave it, so joined
    // expressions need no alias. A NULL in any part of a || chain makes the whole value NULL, so
    // an expected text such as "natural|B-7|L1|" also shows that the empty last part is not NULL.
    std::string cell(const std::string& sql) {
        const auto row = db().fetchone(sql);
        return row ? row->text(row->columns()[0]) : std::string("(none)");
    }
    std::int64_t cow(const std::string& tag) { return add_animal(tag, "cow", "female", "2020-01-01"); }

    std::unique_ptr<CloudSync> cloud;
};

TEST_F(CommandTest, EveryTypeReachesItsServiceWithTheMappedFields) {
    const auto c1 = cow("C1");
    cow("C2");
    cow("C3");
    struct Case {
        const char* type;
        json payload;
        const char* query;
        const char* expected;
    };
    // The cases share one database and run in order, and C3 is vaccinated and milked before its
    // disposal. Most queries have no WHERE and count on their table holding a single row, so a
    // second case for the same table needs a filter. The payloads mix numbers with numeric
    // strings, pad a tag with spaces, and leave out fields to show the defaults: no pregnancy
    // result becomes "doubtful", and the unknown system "cardiology" becomes "other".
    const std::vector<Case> cases = {
        {"milk_daily",
         {{"date", "2024-06-14"},
          {"total_milk", "300.5"},
          {"milking_cows", 20},
          {"farm_use", 98.5},
          {"realized", "200"},
          {"sanitary_reject", 2}},
         "SELECT total_milk || '|' || milking_cows || '|' || sanitary_reject || '|' || note FROM milk_daily",
         "300.5|20|2.0|Команда с телефона"},
        {"animal_add",
         {{"tag", "NEW-1"}, {"breed", "Голштин"}},
         "SELECT animal_type || '|' || sex || '|' || breed || '|' || source || '|' || note FROM animals "
         "WHERE tag = 'NEW-1'",
         "calf|female|Голштин|телефон|Команда с телефона"},
        {"insemination",
         {{"tag", " C1 "}, {"date", "2024-06-10"}, {"bull_tag", "B-7"}, {"dose_lot", "L1"}},
         "SELECT method || '|' || bull_tag || '|' || dose_lot || '|' || note FROM inseminations",
         "natural|B-7|L1|"},
        {"pregnancy_check",
         {{"animal_id", std::to_string(c1)}, {"date", "2024-06-12"}},
         "SELECT result FROM pregnancy_checks",
         "doubtful"},
        {"treatment",
         {{"tag", "C2"},
          {"date", "2024-06-11"},
          {"system", "cardiology"},
          {"diagnosis", "Х"},
          {"drugs", json::array({{{"medicine", "Пенстреп"}, {"dose", "10"}}})},
          {"withdrawal_milk_days", "3"}},
         "SELECT t.disease_system || '|' || t.withdrawal_milk_days || '|' || d.name || '|' || d.dose "
         "FROM treatments t JOIN treatment_drugs d ON d.treatment_id = t.id",
         "other|3|Пенстреп|10"},
        {"vaccination",
         {{"tag", "C3"}, {"date", "2024-06-13"}, {"disease", "Ящур"}, {"vaccine", "V"}, {"lot", "L9"}},
         "SELECT v.scope || '|' || v.lot || '|' || v.responsible || '|' || a.tag FROM vaccinations v "
         "JOIN animal_vaccinations av ON av.vaccination_id = v.id JOIN animals a ON a.id = av.animal_id",
         "individual|L9|Мобильное приложение|C3"},
        {"milk_control",
         {{"tag", "C3"}, {"date", "2024-06-13"}, {"morning", 10}, {"evening", "5.5"}},
         "SELECT daily_total || '' FROM milk_controls",
         "15.5"},
        {"disposal",
         {{"tag", "C3"}, {"date", "2024-06-14"}, {"disposal_type", "sale"}, {"reason", "продана"}},
         "SELECT disposal_type || '|' || reason FROM disposals",
         "sale|продана"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs its own identifier, as a repeated one would not be executed.
        const std::string uuid = "cmd-" + std::to_string(++n);
        run(uuid, c.type, c.payload);
        EXPECT_EQ(outcome(uuid), "success|Выполнено") << c.type;
        EXPECT_EQ(cell(c.query), c.expected) << c.type;
    }
}

TEST_F(CommandTest, RefusalsAndUnknownsBecomeErrorResults) {
    cow("C1");
    struct Case {
        const char* type;
        json payload;
        const char* expected;
    };
    // The two "teleport" rows fix the order of checks: the animal is looked up before the type is
    // rejected. In the "dry_off" row an animal_id that matches nothing is refused even though the
    // tag beside it exists. "nan" gets past number parsing and is stopped by the later check for
    // finite values.
    const std::vector<Case> cases = {
        {"insemination", {{"tag", "NOPE"}, {"date", "2024-06-10"}}, "error|Животное не найдено"},
        {"teleport", {{"tag", "NOPE"}}, "error|Животное не найдено"},
        {"teleport", {{"tag", "C1"}}, "error|Команда не поддерживается"},
        {"dry_off",
         {{"animal_id", "999"}, {"tag", "C1"}, {"date", "2024-06-10"}},
         "error|Животное не найдено"},
        {"milk_daily", {{"total_milk", "много"}}, "error|Некорректное число в поле total_milk: много"},
        {"milk_daily",
         {{"total_milk", "nan"}},
         "error|Значения молока должны быть конечными и неотрицательными"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string uuid = "bad-" + std::to_string(++n);
        run(uuid, c.type, c.payload);
        EXPECT_EQ(outcome(uuid), c.expected) << c.type << " " << c.payload.dump();
    }
    // None of the refused milk commands may leave a row behind.
    EXPECT_EQ(count("milk_daily"), 0);
}

TEST_F(CommandTest, AMissingDateDefaultsToTodayOnlyWhereTheTableSaysSo) {
    cow("C1");
    run("m", "milk_daily", {{"total_milk", 100}, {"realized", 100}});
    EXPECT_EQ(outcome("m"), "success|Выполнено");
    EXPECT_EQ(cell("SELECT event_date FROM milk_daily"), kToday);

    // The animal and the result are given, so the missing date is what is left to refuse.
    run("p", "pregnancy_check", {{"tag", "C1"}, {"result", "pregnant"}});
    EXPECT_TRUE(outcome("p").starts_with("error|")) << outcome("p");
    EXPECT_EQ(count("pregnancy_checks"), 0);
}

TEST_F(CommandTest, GroupVaccinationTakesTheDigitEntriesAsAnIndividualList) {
    // Eight cows, so that the ids 3 and 7 used below both exist.
    for (int i = 1; i <= 8; ++i) cow("C" + std::to_string(i));
    run("g", "group_vaccination",
        {{"disease", "Ящур"},
         {"vaccine", "V"},
         {"scope", "all"},
         {"animal_ids", json::array({3, "7", "x"})}});
    EXPECT_EQ(outcome("g"), "success|Выполнено");
    // The list of ids overrides the requested scope "all", and the missing date becomes today.
    EXPECT_EQ(cell("SELECT scope || '|' || note || '|' || event_date FROM vaccinations"),
              std::string("individual|Команда с телефона|") + kToday);
    // The inner ORDER BY fixes the order of the joined list. The number 3 and the string "7" are
    // kept, while "x" is dropped without failing the command.
    EXPECT_EQ(cell("SELECT group_concat(animal_id) FROM (SELECT animal_id FROM animal_vaccinations ORDER BY "
                   "animal_id)"),
              "3,7");
}

TEST_F(CommandTest, ACommandRunsOnceWhateverHowOftenItArrives) {
    run("dup", "milk_daily", {{"total_milk", 100}, {"realized", 100}});
    db().execute("UPDATE mobile_command_results SET sent = 1");
    // Different amounts under the same identifier: a second run would show up as 999 in the table.
    // The sent flag must stay 1 too, so a repeat does not cause the result to be reported again.
    run("dup", "milk_daily", {{"total_milk", 999}, {"realized", 999}});
    EXPECT_EQ(cell("SELECT total_milk || '' FROM milk_daily"), "100.0");
    EXPECT_EQ(cell("SELECT sent FROM mobile_command_results"), "1");

    // Refused once, never tried again either.
    run("bad", "pregnancy_check", {{"tag", "nobody"}});
    // The animal now exists and the next payload also has a date, so only the recorded refusal
    // keeps the command from being tried again.
    cow("nobody");
    run("bad", "pregnancy_check", {{"tag", "nobody"}, {"date", "2024-06-01"}});
    EXPECT_EQ(outcome("bad"), "error|Животное не найдено");
}

TEST_F(CommandTest, AnInterruptedCommandGoesToManualReview) {
    // Leaves the command as it stands when work has begun but no final status was written. Unlike
    // a finished command, which keeps its result on a repeat, this one changes to manual_review,
    // and the milk is not written because it can't be known how far the first run got.
    cloud->_result("cut", "processing_local", "Выполнение начато");
    // Marked as sent, so its return to the pending list below must come from the change of status.
    db().execute("UPDATE mobile_command_results SET sent = 1");
    run("cut", "milk_daily", {{"total_milk", 100}, {"realized", 100}});
    EXPECT_EQ(outcome("cut"),
              "manual_review|Основной компьютер выключился во время выполнения; автоматический повтор "
              "заблокирован");
    EXPECT_EQ(count("milk_daily"), 0);
    const auto pending = cloud->_pending_results();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["status"], "manual_review");
}

TEST_F(CommandTest, AnAnswerRunsInOrderAndARepeatWithinItRunsOnce) {
    const json commands = json::array({
        {{"command_uuid", "add"}, {"command_type", "animal_add"}, {"payload", {{"tag", "NEW"}, {"animal_type", "cow"}, {"birth_date", "2020-01-01"}}}},
        // Needs the animal the command before it adds.
        {{"command_uuid", "ins"}, {"command_type", "insemination"}, {"payload", {{"tag", "NEW"}, {"date", "2024-06-10"}}}},
        {{"command_uuid", "ins"}, {"command_type", "insemination"}, {"payload", {{"tag", "NEW"}, {"date", "2024-06-11"}}}},
        {{"command_uuid", "bad"}, {"command_type", "insemination"}, {"payload", {{"tag", "NEW"}}}},
        "not a command",
    });
    cloud->_execute_commands({{"commands", commands}});
    EXPECT_EQ(outcome("add"), "success|Выполнено");
    EXPECT_EQ(outcome("ins"), "success|Выполнено");
    EXPECT_TRUE(outcome("bad").starts_with("error|")) << outcome("bad");
    EXPECT_EQ(cell("SELECT group_concat(event_date) FROM inseminations"), "2024-06-10");
    EXPECT_EQ(count("mobile_command_results"), 3);
}

TEST_F(CommandTest, AStoreFailureLeavesEachClaimedCommandWithItsResultOrWithoutEffect) {
    // The store refuses to record the outcome of "b", as a full disk would.
    db().execute(
        "CREATE TRIGGER refuse_b BEFORE UPDATE ON mobile_command_results WHEN NEW.command_uuid = 'b'"
        " AND NEW.status != 'manual_review' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const auto milk = [](const char* uuid, const char* date) {
        return json{{"command_uuid", uuid},
                    {"command_type", "milk_daily"},
                    {"payload", {{"date", date}, {"total_milk", 10}, {"realized", 10}}}};
    };
    const json answer = {{"commands", json::array({milk("a", "2024-06-01"), milk("b", "2024-06-02"),
                                                   milk("c", "2024-06-03")})}};
    EXPECT_THROW(cloud->_execute_commands(answer), DatabaseError);
    EXPECT_EQ(outcome("a"), "success|Выполнено");
    // "b" ran, but its effect went with its result; "c" was claimed and never started.
    EXPECT_EQ(outcome("b"), "processing_local|Выполнение начато");
    EXPECT_EQ(outcome("c"), "processing_local|Выполнение начато");
    EXPECT_EQ(cell("SELECT group_concat(event_date) FROM milk_daily"), "2024-06-01");

    // Delivered again, neither may run by itself any more.
    cloud->_execute_commands(answer);
    EXPECT_TRUE(outcome("b").starts_with("manual_review|"));
    EXPECT_TRUE(outcome("c").starts_with("manual_review|"));
    EXPECT_EQ(count("milk_daily"), 1);
}

TEST_F(CommandTest, IdentifierFallsBackToIdAndWithoutOneNothingHappens) {
    // The payload is one that would succeed, so the missing identifier alone stops it. An empty
    // command_uuid with a null id counts as missing too, and neither leaves even an error row.
    cloud->_execute_command(
        {{"command_type", "milk_daily"}, {"payload", {{"total_milk", 5}, {"realized", 5}}}});
    cloud->_execute_command({{"command_uuid", ""}, {"id", nullptr}, {"command_type", "milk_daily"}});
    EXPECT_EQ(count("mobile_command_results"), 0);
    EXPECT_EQ(count("milk_daily"), 0);

    // An empty command_uuid falls through to the numeric id, which is stored as the text "42". A
    // null payload is accepted as well.
    cloud->_execute_command(
        {{"command_uuid", ""}, {"id", 42}, {"command_type", "milk_daily"}, {"payload", nullptr}});
    EXPECT_EQ(outcome("42"), "success|Выполнено");
}

TEST_F(CommandTest, ResultsAreCutTo2000CharactersOnACharacterBoundary) {
    std::string long_text;
    // Each letter takes two bytes in UTF-8, so 2500 of them are 5000 bytes and the 2000 that are
    // kept are 4000. A limit counted in bytes would keep only 1000 letters.
    for (int i = 0; i < 2500; ++i) long_text += "ж";
    cloud->_result("long", "error", long_text);
    const std::string stored = cell("SELECT result FROM mobile_command_results");
    EXPECT_EQ(stored.size(), 4000u);
    EXPECT_EQ(stored, long_text.substr(0, 4000));
    EXPECT_EQ(cell("SELECT length(result) FROM mobile_command_results"), "2000");
}

TEST_F(CommandTest, RecordingAgainKeepsTheFirstTimeAndReopensReporting) {
    pin("2024-06-15 08:00:00");
    cloud->_result("r", "processing_local", "Выполнение начато");
    // Without this the flag could be 0 at the end simply because it had never been set.
    db().execute("UPDATE mobile_command_results SET sent = 1");
    pin("2024-06-15 09:00:00");
    cloud->_result("r", "success", "Выполнено");
    // The second call came at 09:00, yet created_at stays at 08:00 while sent drops back to 0, so
    // the new status will be reported.
    EXPECT_EQ(cell("SELECT created_at || '|' || sent FROM mobile_command_results"), "2024-06-15 08:00:00|0");
}

}  // namespace
}  // namespace korvella
