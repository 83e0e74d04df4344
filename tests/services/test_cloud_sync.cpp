/*
 * Drives CloudSync against a fake server and checks both ends: the requests that arrive and the
 * rows left in the database. A sync queues a picture of the farm in sync_outbox, then sends the
 * queue oldest first, signing each request as it goes out. On success it stamps the row, runs the
 * returned commands and keeps their results for the next picture. On a failed delivery the row
 * stays queued and sync() throws SYNC_QUEUED. Server address and scripted answers must be in place
 * before the sync they are meant for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/config.h"
#include "core/text.h"
#include "domain/disposal.h"
#include "platform/user_data_protection.h"
#include "services/cloud.h"
#include "support/fake_server.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::FakeResponse;
using testing::FakeServer;
using testing::ReceivedRequest;

constexpr const char* OK = R"({"ok":true})";

class CloudSyncTest : public testing::HerdTest {
  protected:
    // The pinned clock lets stored times be compared exactly. The upper-case device id is there to
    // show that the proof carries it in lower case, as "dev-abc".
    void SetUp() override {
        HerdTest::SetUp();
        pin("2024-06-15 12:00:00");
        save_server_config(server.base_url(), "test-api-key");
        config.farm_uid = "farm-1";
        config.farm_name = "Ферма Ёлки";
        config.device_id = "DEV-ABC";
    }

    // Builds a new CloudSync for each call, so nothing can pass from one sync to the next inside
    // the object.
    json sync() { return CloudSync(db(), config).sync(); }
    // Returns the message of a failed sync, or an empty string if it went through. JSON library
    // exceptions do not derive from runtime_error, so one that leaks out of sync() fails the test.
    std::string sync_error() {
        try {
            sync();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }
    std::vector<ReceivedRequest> posts() const { return server.requests(FakeServer::SYNC_PATH); }
    // When the list runs out its last answer repeats, so one entry can serve all three attempts of
    // a failing sync or a whole backlog.
    void answer(std::vector<FakeResponse> responses) {
        server.script(FakeServer::SYNC_PATH, std::move(responses));
    }
    std::vector<Row> outbox() { return db().fetchall("SELECT * FROM sync_outbox ORDER BY id"); }
    // A backlog of rows tried before (untried ones would give way to the next queued row).
    void queue_rows(int count) {
        for (int i = 0; i < count; ++i) {
            // With attempts at 1 and sent_at null, the rows count as tried but undelivered.
            db().execute(
                "INSERT INTO sync_outbox (idempotency_key, payload_json, attempts, created_at) VALUES (?, ?, 1, "
                "'2024-06-01')",
                {"old-" + std::to_string(i), R"({"status":{},"data":{},"command_results":[]})"});
        }
    }

    testing::TestDeviceKey key;
    FakeServer server;
    FarmConfig config;
};

TEST_F(CloudSyncTest, ASuccessfulSyncPostsOneSignedRequestAndRecordsTheTime) {
    answer({FakeResponse{200, R"({"ok":true,"note":"hi"})"}});
    const json response = sync();
    EXPECT_EQ(response.value("note", ""), "hi");

    const auto requests = posts();
    ASSERT_EQ(requests.size(), 1u);
    const ReceivedRequest& r = requests[0];
    EXPECT_EQ(r.sync_check_error, "");
    EXPECT_EQ(r.header("apikey"), "test-api-key");
    EXPECT_EQ(r.header("content-type"), "application/json");
    const ordered_json body = ordered_json::parse(r.body);
    std::vector<std::string> keys;
    for (const auto& [k, v] : body.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"sync_id", "status", "data", "command_results",
                                              "device_public_key", "device_proof"}));
    EXPECT_EQ(body["device_proof"]["device_id"], "dev-abc");
    EXPECT_EQ(body["status"]["farm_name"], "Ферма Ёлки");

    const auto rows = outbox();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text("idempotency_key"), r.header("Idempotency-Key"));
    EXPECT_EQ(rows[0].integer("attempts"), 1);
    EXPECT_EQ(rows[0].text("last_error"), "");
    EXPECT_EQ(rows[0].text("sent_at"), "2024-06-15 12:00:00");
    // The stored payload begins with status, the body sent with sync_id: the row is not a copy of
    // the request.
    EXPECT_TRUE(rows[0]
                    .text("payload_json")
                    .starts_with(R"({"status":{"farm_uid":"farm-1","farm_name":"Ферма Ёлки")"));
    EXPECT_EQ(db().get_setting("last_cloud_sync"), "2024-06-15 12:00:00");
    EXPECT_EQ(db().get_setting("cloud_primary"), "1");
}

// The busy answer is retried within the same sync. The idempotency key stays, which marks both
// posts as the same delivery, while the nonce must change with each signature. Two posts still
// make 1 in attempts, which counts a row's turns and not its requests.
TEST_F(CloudSyncTest, EveryAttemptIsSignedAnewUnderTheSameKey) {
    answer({FakeResponse{503, R"({"ok":false,"error":"busy"})"}, FakeResponse{200, OK}});
    sync();
    const auto requests = posts();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Idempotency-Key"), requests[1].header("Idempotency-Key"));
    const json first = json::parse(requests[0].body), second = json::parse(requests[1].body);
    EXPECT_NE(first["device_proof"]["nonce"], second["device_proof"]["nonce"]);
    EXPECT_EQ(requests[1].sync_check_error, "");
    EXPECT_EQ(outbox()[0].integer("attempts"), 1);
}

TEST_F(CloudSyncTest, AnUnreachableServerLeavesTheRowsQueued) {
    const std::string closed = server.base_url();
    server.stop();
    save_server_config(closed, "test-api-key");

    EXPECT_EQ(sync_error(), SYNC_QUEUED);
    auto rows = outbox();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].integer("attempts"), 1);
    EXPECT_FALSE(rows[0].text("last_error").empty());
    EXPECT_TRUE(rows[0].is_null("sent_at"));

    // The second sync adds a row, fails on the older one and stops there: the head now has 2
    // attempts, the newcomer 0.
    EXPECT_EQ(sync_error(), SYNC_QUEUED);
    rows = outbox();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].integer("attempts"), 2);
    EXPECT_EQ(rows[1].integer("attempts"), 0);
    EXPECT_EQ(db().get_setting("last_cloud_sync"), "");

    // The queue does not grow: the row no server saw gives way to the newer picture.
    const std::string untried = rows[1].text("idempotency_key");
    for (int attempts = 3; attempts <= 4; ++attempts) {
        EXPECT_EQ(sync_error(), SYNC_QUEUED);
        rows = outbox();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].integer("attempts"), attempts);
        EXPECT_EQ(rows[1].integer("attempts"), 0);
        EXPECT_NE(rows[1].text("idempotency_key"), untried);
    }
}

TEST_F(CloudSyncTest, TheTriedHeadRowGoesFirstThenOnlyTheNewestPicture) {
    const std::string closed = server.base_url();
    FakeServer later;
    save_server_config(closed, "test-api-key");
    server.stop();
    EXPECT_EQ(sync_error(), SYNC_QUEUED);
    EXPECT_EQ(sync_error(), SYNC_QUEUED);
    const std::string head = outbox().at(0).text("idempotency_key");
    // Recorded after both rows were queued, so neither holds it. Finding "cmd-9" in the second
    // body proves that the untried row gave way to a picture built by the last sync.
    CloudSync(db(), config)._result("cmd-9", "success", "Выполнено");

    // The server is back: the tried row and one new picture are sent, oldest first.
    later.serve(FakeServer::SYNC_PATH, FakeResponse{200, OK});
    save_server_config(later.base_url(), "test-api-key");
    sync();
    const auto sent = later.requests(FakeServer::SYNC_PATH);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Idempotency-Key"), head);
    const json newest = json::parse(sent[1].body);
    ASSERT_EQ(newest["command_results"].size(), 1u);
    EXPECT_EQ(newest["command_results"][0]["command_uuid"], "cmd-9");
    EXPECT_EQ(db().fetchone("SELECT sent FROM mobile_command_results")->integer("sent"), 1);
}

// A response body that made the reading of a response throw a JSON exception of its own.
const std::string kOverflowingNumber(
    "33333333E3333323097733333\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
    "\xff\xff\xff\x7f\xff\xff"
    "30977333333vaccination_pla\x00\x00lot{ok\x22",
    85);

TEST(SyncResponse, AnAnswerThatIsNoJsonIsUnreadableWithItsStatus) {
    struct Case {
        long status;
        std::string body;
    };
    // Not all of these fail by syntax. 1E400 and -1e99999 exceed a double, which the JSON library
    // reports as out of range. The length 16 keeps the zero byte and "junk"; cut at the zero, the
    // text would be 11 characters of valid JSON. The last body is well formed, but its object and
    // 65 arrays nest 66 levels deep.
    const std::vector<Case> cases = {
        {200, "<html>Bad gateway</html>"},
        {502, ""},
        {200, "1E400"},
        {200, "[-1e99999]"},
        {200, kOverflowingNumber},
        {200, std::string("{\"ok\":true}\0junk", 16)},
        {200, R"({"ok":true} {"ok":true})"},
        {200, R"({"ok":true,"x":)" + std::string(65, '[') + std::string(65, ']') + "}"}};
    for (const Case& c : cases) {
        try {
            read_sync_response(c.status, c.body);
            ADD_FAILURE() << c.body;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), SYNC_UNREADABLE_RESPONSE + std::to_string(c.status)) << c.body;
        }
    }
}

TEST_F(CloudSyncTest, TheLastFailureOfThreeAttemptsIsStored) {
    struct Case {
        FakeResponse response;
        std::string stored;
    };
    const std::string long_error(2500, 'e');
    // The stored text is the answer's own error if it has one, the whole body if it is JSON
    // without one, and otherwise a message with the status. Success needs a good status and a
    // boolean true: the string "true" fails, and so does a 500 with ok set. The 2,500-character
    // error is cut to 2,000.
    const std::vector<Case> cases = {
        {{200, R"({"ok":false,"error":"квота исчерпана"})"}, "квота исчерпана"},
        {{200, R"({"ok":"true"})"}, R"({"ok":"true"})"},
        {{500, R"({"ok":true})"}, R"({"ok":true})"},
        {{502, "<html>Bad gateway</html>", "text/html"}, "Сервер вернул нечитаемый ответ, код 502"},
        // Found by fuzzing: a number too large for a double fails the parse other than by syntax.
        {{200, kOverflowingNumber}, "Сервер вернул нечитаемый ответ, код 200"},
        {{200, json{{"ok", false}, {"error", long_error}}.dump()}, long_error.substr(0, 2000)},
    };
    for (const Case& c : cases) {
        // An undelivered row of the previous case would stay at the head, and at(0) would show it
        // instead of this case's row.
        db().execute("DELETE FROM sync_outbox");
        answer({c.response});
        const int before = static_cast<int>(posts().size());
        EXPECT_EQ(sync_error(), SYNC_QUEUED) << c.response.body;
        EXPECT_EQ(static_cast<int>(posts().size()) - before, 3) << c.response.body;
        EXPECT_EQ(outbox().at(0).text("last_error"), c.stored) << c.response.body;
    }
}

// The 21 old rows and the new picture make 22, of which one sync sends 20. It returns the last
// answer it got, n = 20, and leaves indexes 20 (old-20) and 21 (the new picture) unsent.
TEST_F(CloudSyncTest, ABacklogGoesOldestFirstTwentyRowsPerSync) {
    queue_rows(21);
    std::vector<FakeResponse> responses;
    for (int n = 1; n <= 22; ++n) responses.push_back({200, json{{"ok", true}, {"n", n}}.dump()});
    answer(responses);

    EXPECT_EQ(sync().value("n", 0), 20);
    const auto rows = outbox();
    ASSERT_EQ(rows.size(), 22u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].is_null("sent_at"), i >= 20) << i;
    const auto requests = posts();
    ASSERT_EQ(requests.size(), 20u);
    EXPECT_EQ(requests.front().header("Idempotency-Key"), "old-0");
    EXPECT_EQ(requests.back().header("Idempotency-Key"), "old-19");
}

// Nineteen old rows and one picture take ids 1 to 20, and six more syncs reach 26. Keeping 25
// drops id 1, so the first one left is 2.
TEST_F(CloudSyncTest, OnlyTheLast25SentRowsAreKept) {
    queue_rows(19);
    answer({FakeResponse{200, OK}});
    sync();                              // rows 1 to 20
    for (int i = 0; i < 6; ++i) sync();  // rows 21 to 26
    const auto rows = outbox();
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows.front().integer("id"), 2);
    EXPECT_EQ(db().fetchone("SELECT COUNT(*) AS n FROM sync_outbox WHERE sent_at IS NULL")->integer("n"), 0);
}

TEST_F(CloudSyncTest, PrimaryFlagOfTheResponse) {
    // The order matters: the second case stores "0", so the third proves that the flag can return
    // to "1".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"ok":true})", "1"},
        {R"({"ok":true,"primary":false})", "0"},
        {R"({"ok":true,"primary":true})", "1"},
    };
    for (const auto& [response, stored] : cases) {
        answer({FakeResponse{200, response}});
        sync();
        EXPECT_EQ(db().get_setting("cloud_primary"), stored) << response;
    }
}

// Counts every use of the device key's protection.
class CountingProtector : public platform::UserDataProtector {
  public:
    std::string_view file_prefix() const override { return "COUNT1"; }
    std::string protect(std::string_view plain) override {
        ++uses;
        return std::string(plain);
    }
    SecretBytes unprotect(std::string_view blob) override {
        ++uses;
        return SecretBytes(blob);
    }
    int uses = 0;
};

TEST_F(CloudSyncTest, WithoutAServerNothingIsReadSignedOrQueued) {
    const char* settings[] = {
        nullptr,  // no server.json: a fresh installation
        R"({"url":"","publishable_key":"k"})",
        R"({"url":"https://farm.example.org","publishable_key":""})",
        R"({"url":"https://sync.korvella305.app","publishable_key":"k"})",  // the former built-in one
    };
    auto counting = std::make_shared<CountingProtector>();
    platform::set_user_data_protector(counting);
    for (const char* content : settings) {
        // SetUp() has saved a working server, so the file must go first or the nullptr case would
        // find it.
        std::filesystem::remove(server_config_path());
        if (content != nullptr) testing::write_text(server_config_path(), content);
        EXPECT_EQ(sync_error(), SYNC_NOT_CONFIGURED) << (content ? content : "(none)");
    }
    // No use of the protector means that sync gives up before it touches the device key; the empty
    // outbox shows that it also does so before queueing a picture.
    EXPECT_EQ(counting->uses, 0);
    EXPECT_TRUE(outbox().empty());
    EXPECT_EQ(posts().size(), 0u);
    EXPECT_EQ(db().get_setting("last_cloud_sync"), "");
}

TEST_F(CloudSyncTest, AnAnswerPastTheCapIsRefusedAndNothingInItRuns) {
    const std::string command =
        R"({"command_uuid":"c","command_type":"milk_daily","payload":{"total_milk":1,"realized":1}},)";
    struct Case {
        const char* what;
        FakeResponse response;
    };
    // Whole commands are added until the text exceeds the cap, then the last comma becomes the
    // closing bracket and a brace follows. The result is valid JSON with ok set, so only its size
    // can be the reason to refuse it.
    std::string oversized = R"({"ok":true,"commands":[)";
    while (oversized.size() <= SYNC_RESPONSE_MAX_BYTES) oversized += command;
    oversized.back() = ']';
    oversized += '}';
    const Case cases[] = {
        {"without end", FakeResponse{200, R"({"ok":true,"commands":[)", "application/json", 0ms, 0ms, 1024, "",
                                     command}},
        {"one byte too many", FakeResponse{200, oversized}},
    };
    for (const Case& c : cases) {
        db().execute("DELETE FROM sync_outbox");
        answer({c.response});
        EXPECT_EQ(sync_error(), SYNC_QUEUED) << c.what;
        EXPECT_EQ(outbox().at(0).text("last_error"), SYNC_RESPONSE_TOO_LARGE) << c.what;
        EXPECT_TRUE(outbox().at(0).is_null("sent_at")) << c.what;
    }
    EXPECT_EQ(posts().size(), 6u);
    EXPECT_EQ(db().fetchone("SELECT COUNT(*) AS n FROM mobile_command_results")->integer("n"), 0);
    EXPECT_EQ(db().fetchone("SELECT COUNT(*) AS n FROM milk_daily")->integer("n"), 0);
}

// Unlike an unreachable server, a plain http address ends the sync before a picture is queued.
TEST_F(CloudSyncTest, AnAddressWithoutTlsIsRefusedBeforeAnythingIsQueued) {
    save_server_config("http://example.org", "test-api-key");
    EXPECT_EQ(sync_error(), SYNC_NOT_SECURE);
    EXPECT_TRUE(outbox().empty());
}

TEST_F(CloudSyncTest, ARedirectIsNotFollowed) {
    // A 307 asks the client to repeat the same POST elsewhere. The target would answer OK, so
    // following it would show both as a hit and as a sync that succeeds.
    answer({FakeResponse{307, "", "text/plain", 0ms, 0ms, 1024, server.url("/elsewhere")}});
    server.serve("/elsewhere", FakeResponse{200, OK});
    EXPECT_EQ(sync_error(), SYNC_QUEUED);
    EXPECT_EQ(server.hits("/elsewhere"), 0);
}

TEST_F(CloudSyncTest, ReturnedCommandsAreExecutedAndTheirResultsReportedOnce) {
    const json command = {{"command_uuid", "cmd-1"},
                          {"command_type", "milk_daily"},
                          {"payload", {{"total_milk", 410.5}, {"realized", 410.5}, {"milking_cows", 30}}}};
    answer({FakeResponse{200, json{{"ok", true}, {"commands", json::array({command})}}.dump()}});
    sync();
    EXPECT_EQ(db().fetchone("SELECT total_milk FROM milk_daily WHERE event_date = '2024-06-15'")
                  ->real("total_milk"),
              410.5);
    // The command ran after its picture had been sent, so the result waits with sent = 0 for the
    // next sync to report it.
    EXPECT_EQ(db().fetchone("SELECT sent FROM mobile_command_results")->integer("sent"), 0);

    answer({FakeResponse{200, OK}});
    sync();
    const json reported = json::parse(posts().back().body)["command_results"];
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0]["command_uuid"], "cmd-1");
    EXPECT_EQ(reported[0]["status"], "success");
    EXPECT_EQ(db().fetchone("SELECT sent FROM mobile_command_results")->integer("sent"), 1);

    sync();
    EXPECT_TRUE(json::parse(posts().back().body)["command_results"].empty());
}

// A command whose payload nests a million deep: copying it used to overflow the sync thread's stack.
TEST_F(CloudSyncTest, AnAnswerNestedTooDeepIsRefusedAndNothingRuns) {
    // The brackets balance and the milk figures before the note are complete, so running commands
    // as they are read would store 410.5. The error expected below is the unreadable one, not the
    // size one: depth is what refuses this answer.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    answer({FakeResponse{200, R"({"ok":true,"commands":[{"command_uuid":"cmd-1","command_type":"milk_daily",)"
                              R"("payload":{"total_milk":410.5,"realized":410.5,"note":)" +
                                  deep + "}}]}"}});
    EXPECT_EQ(sync_error(), SYNC_QUEUED);
    EXPECT_EQ(outbox().at(0).text("last_error"), SYNC_UNREADABLE_RESPONSE + std::string("200"));
    EXPECT_FALSE(db().fetchone("SELECT 1 AS x FROM mobile_command_results"));
    EXPECT_FALSE(db().fetchone("SELECT 1 AS x FROM milk_daily"));
}

TEST_F(CloudSyncTest, AResultRecordedAfterItWasQueuedStaysToBeReported) {
    // A picture queued while the command was running, delivered after it finished.
    CloudSync cloud(db(), config);
    cloud._result("cmd-2", "processing_local", "Выполнение начато");
    const ordered_json old_payload = {
        {"status", json::object()}, {"data", json::object()}, {"command_results", cloud._pending_results()}};
    // With attempts at 1 this row is not replaced by the next picture, so the outdated status
    // really is delivered.
    db().execute(
        "INSERT INTO sync_outbox (idempotency_key, payload_json, attempts, created_at) VALUES ('old', ?, 1, 'x')",
        {old_payload.dump()});
    cloud._result("cmd-2", "success", "Выполнено");

    // The old row takes the 200; the new picture gets the 500 on each attempt. What was delivered
    // is processing_local, what is recorded is success. Marking the result as sent by its id alone
    // would lose the success, so sent must stay 0.
    answer({FakeResponse{200, OK}, FakeResponse{500, R"({"ok":false,"error":"down"})"}});
    EXPECT_EQ(sync_error(), SYNC_QUEUED);  // the old row went through, the new one did not
    const Row result = *db().fetchone("SELECT status, sent FROM mobile_command_results");
    EXPECT_EQ(result.text("status"), "success");
    EXPECT_EQ(result.integer("sent"), 0);
}

TEST_F(CloudSyncTest, AbortingEndsASyncThatWaitsOnTheServer) {
    answer({FakeResponse{200, OK, "application/json", 20000ms}});
    auto abort = std::make_shared<std::atomic<bool>>(false);
    CloudSync cloud(db(), config);
    cloud.set_abort_flag(abort);
    // The flag is raised only once the request has arrived, so the abort meets a sync that is
    // waiting for the delayed answer, not one that has yet to send.
    std::thread stopper([&] {
        while (server.hits(FakeServer::SYNC_PATH) == 0) std::this_thread::sleep_for(10ms);
        *abort = true;
    });
    // EXPECT and not ASSERT: returning before join() would destroy a joinable thread, which
    // terminates the program.
    EXPECT_THROW(cloud.sync(), std::runtime_error);
    stopper.join();
    // An aborted turn is not counted, so the row remains an untried one.
    EXPECT_EQ(outbox().at(0).integer("attempts"), 0);
    EXPECT_TRUE(outbox().at(0).is_null("sent_at"));
}

TEST_F(CloudSyncTest, StatusCountsTheActiveHerdAndAllTimeDisposals) {
    // Six animals go in and three are disposed of, which leaves C1, C2 and H1. C3 was milking too,
    // yet milking_cows is 1, as disposed animals drop out of the herd counts.
    insert_animal({.tag = "C1", .milk_status = "milking", .repro_status = "pregnant", .vet_control = true});
    insert_animal({.tag = "C2", .milk_status = "dry"});
    insert_animal({.tag = "H1", .animal_type = "heifer"});
    DisposalService(db()).dispose(insert_animal({.tag = "C3", .milk_status = "milking"}), "2024-01-10",
                                  "death");
    DisposalService(db()).dispose(insert_animal({.tag = "C4"}), "2024-06-15", "death");
    DisposalService(db()).dispose(insert_animal({.tag = "C5"}), "2024-06-15", "sale");
    const ordered_json s = CloudSync(db(), config).status();
    EXPECT_EQ(s["animals"], 3);
    EXPECT_EQ(s["active_animals"], 3);
    EXPECT_EQ(s["cows"], 2);
    EXPECT_EQ(s["milking_cows"], 1);
    EXPECT_EQ(s["dry_cows"], 1);
    EXPECT_EQ(s["pregnant_animals"], 1);
    EXPECT_EQ(s["heifers"], 1);
    EXPECT_EQ(s["sick"], 1);
    EXPECT_EQ(s["milk_today"], 0);
    EXPECT_EQ(s["app_version"], "1.1.2");
    EXPECT_EQ(s["sync_time"], "2024-06-15 12:00:00");
    // C3 died in January and C4 on the pinned day: 2 deaths in all, 1 of them today.
    EXPECT_EQ(s["death"], 2);
    EXPECT_EQ(s["deaths_today"], 1);
    EXPECT_EQ(s["slaughter"], 0);
    EXPECT_EQ(s["sale"], 1);
    std::vector<std::string> keys;
    for (const auto& [k, v] : s.items()) keys.push_back(k);
    // First key, last key and total together make an added or dropped status field show up here.
    EXPECT_EQ(keys.front(), "farm_uid");
    EXPECT_EQ(keys.back(), "sale");
    EXPECT_EQ(keys.size(), 28u);
}

TEST_F(CloudSyncTest, SnapshotHoldsEveryAnimalByTagAndTheLast30MilkDaysOldestFirst) {
    insert_animal({.tag = "9"});
    // Tags sort as text, so "10" comes before "9". Unlike the counts in status(), the snapshot
    // includes disposed animals.
    insert_animal({.tag = "10", .is_disposed = true});
    for (int day = 1; day <= 31; ++day) {
        char date[11];
        std::snprintf(date, sizeof date, "2024-05-%02d", day);
        db().execute(
            "INSERT INTO milk_daily (event_date, total_milk, created_at, updated_at) VALUES (?, ?, 'x', 'x')",
            {std::string(date), static_cast<double>(day)});
    }
    // Of the 31 days stored, the limit of 30 cuts the oldest, 1 May. Each yield equals its day
    // number, so 31.0 identifies the last day.
    const ordered_json data = CloudSync(db(), config).snapshot();
    ASSERT_EQ(data["animals"].size(), 2u);
    EXPECT_EQ(data["animals"][0]["tag"], "10");
    EXPECT_EQ(data["animals"][0]["is_disposed"], 1);
    ASSERT_EQ(data["milk_daily"].size(), 30u);
    EXPECT_EQ(data["milk_daily"].front()["event_date"], "2024-05-02");
    EXPECT_EQ(data["milk_daily"].back()["total_milk"], 31.0);
    EXPECT_EQ(data["generated_at"], "2024-06-15 12:00:00");
}

}  // namespace
}  // namespace korvella
