/*
 * Checks how the server answers desktop syncs that are built and signed by hand, so that a test
 * can alter a proof, key, header or clock. A computer's first post is refused but registers it,
 * the owner approves it from a phone, and later posts are accepted; join packs these steps for
 * tests that start from an approved computer. Refusals are judged by status and message and, where
 * storage matters, by comparing table counts before and after.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "core/device_identity.h"
#include "core/device_proof.h"
#include "desktop_sync.h"
#include "server_fixture.h"

namespace korvella {
namespace {

using nlohmann::json;
using testing::Phone;
using testing::SyncAnswer;

// Leaves out set_up_desktop, since the bodies come from signed_sync and not from CloudSync.
class DesktopSyncTest : public testing::FarmTest {
  protected:
    void SetUp() override {
        FarmTest::SetUp();
        // After a skip there is no server, and open_farm would fail on the missing port.
        if (IsSkipped() || HasFatalFailure()) return;
        open_farm("Ферма Ёлки");
    }
    // The first post registers the computer as waiting; the owner then approves it.
    void join() {
        // Leaves desk-1 approved while the counts in stored() remain at zero, because the refused
        // post writes to none of those tables.
        ASSERT_EQ(post_sync(signed_sync("join-1"), farm.connection_key).status, 403);
        approve_all(owner);
    }
    // Everything a refused sync must leave untouched.
    std::string stored() {
        // Row counts in the order requests, history, snapshots, nonces: "0/0/0/0" before an
        // accepted sync and "1/1/1/1" after the first.
        return std::to_string(rows("sync_requests")) + "/" + std::to_string(rows("farm_status_history")) + "/" +
               std::to_string(rows("farm_snapshots")) + "/" + std::to_string(rows("sync_nonces"));
    }
};

TEST_F(DesktopSyncTest, AComputerTheOwnerHasNotApprovedWaitsAndStoresNothing) {
    const auto first = post_sync(signed_sync("s-1"), farm.connection_key);
    EXPECT_EQ(first.status, 403);
    EXPECT_EQ(first.body, (json{{"ok", false}, {"error", server::SYNC_AWAITS_APPROVAL}}));
    // The computer itself is recorded, as the device list below shows, but that table is not among
    // those counted.
    EXPECT_EQ(stored(), "0/0/0/0");

    const auto devices = owner.get("/api/devices").body["devices"];
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["state"], "pending");
    EXPECT_EQ(devices[0]["computer_name"], "OFFICE-PC");
    EXPECT_EQ(devices[0]["farm_name"], "Ферма Ёлки");
    // The owner compares this with what the desktop shows of its own key.
    EXPECT_EQ(devices[0]["fingerprint"], device_key_fingerprint(device_public_key_b64()));

    approve_all(owner);
    const auto accepted = post_sync(signed_sync("s-2"), farm.connection_key);
    ASSERT_EQ(accepted.status, 200) << accepted.body.dump();
    // Compares the whole body, so an extra or missing member fails too. The first computer
    // approved becomes primary without the owner choosing it.
    EXPECT_EQ(accepted.body, (json{{"ok", true}, {"commands", json::array()}, {"primary", true}}));
    EXPECT_EQ(stored(), "1/1/1/1");
}

TEST_F(DesktopSyncTest, ARejectedComputerStaysRefused) {
    // The answer is not checked; the post is there to create the device row whose id is read next.
    post_sync(signed_sync("s-1"), farm.connection_key);
    const auto id = owner.get("/api/devices").body["devices"][0]["id"].get<int>();
    ASSERT_EQ(owner.post("/api/devices/" + std::to_string(id) + "/reject", {}).status, 200);
    // A new sync id and a fresh proof do not reopen the request: the answer is now the rejection,
    // not the message about awaiting approval.
    const auto refused = post_sync(signed_sync("s-2"), farm.connection_key);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["error"], server::SYNC_REJECTED);
    EXPECT_EQ(stored(), "0/0/0/0");
}

TEST_F(DesktopSyncTest, HostileSyncsAreRefusedWithNothingStored) {
    join();
    const std::string before = stored();
    const json replayed = signed_sync("replay-1");
    // The body has to be accepted once so that its nonce is on record; sending the very same body
    // again below is then a replay.
    ASSERT_EQ(post_sync(replayed, farm.connection_key).status, 200);
    const std::string after_first = stored();

    json unsigned_body = signed_sync("u-1");
    unsigned_body.erase("device_proof");
    json tampered = signed_sync("t-1");
    // The new nonce has not been seen before, so the refusal must come from the signature, which
    // was made over the old one.
    tampered["device_proof"]["nonce"] = "00000000-0000-4000-8000-000000000000";
    json upper = signed_sync("c-1");
    // The proof was signed for "desk-1". The same id in capitals must fail the signature check and
    // not be folded to lower case first.
    upper["device_proof"]["device_id"] = "DESK-1";
    json stale;
    {
        // The block keeps the shifted clock to the signing alone, so the body is posted later with
        // a time stamp 400 s in the past.
        clock::Pinned earlier(QDateTime::currentDateTime().addSecs(-400));
        stale = signed_sync("stale-1");
    }
    json future;
    {
        // The same 400 s in the other direction: a time stamp ahead of the server gets the same
        // SYNC_STALE answer as an old one.
        clock::Pinned later(QDateTime::currentDateTime().addSecs(400));
        future = signed_sync("future-1");
    }
    json no_data = signed_sync("d-1");
    // Removed after signing, yet the expected answer is 400 for the format and not 401.
    no_data.erase("data");
    // The brackets balance, so this is well-formed JSON, and only its depth of 200 arrays can be
    // the reason for the refusal.
    const std::string deep = std::string(200, '[') + std::string(200, ']');

    struct Case {
        const char* what;
        SyncAnswer answer;
        int status;
        const char* error;
    };
    // The posts run here, while the list is being built, in the order written; the loop below only
    // compares answers. The oversized body is 5 MiB of blanks against the fixture's limit of 4
    // MiB.
    const std::vector<Case> cases = {
        {"replayed nonce", post_sync(replayed, farm.connection_key), 409, server::SYNC_REPLAYED},
        {"unsigned", post_sync(unsigned_body, farm.connection_key), 401, server::SYNC_UNSIGNED},
        {"changed after signing", post_sync(tampered, farm.connection_key), 401, server::SYNC_BAD_SIGNATURE},
        {"device id in capitals", post_sync(upper, farm.connection_key), 401, server::SYNC_BAD_SIGNATURE},
        {"stale", post_sync(stale, farm.connection_key), 401, server::SYNC_STALE},
        {"from the future", post_sync(future, farm.connection_key), 401, server::SYNC_STALE},
        {"unknown farm key", post_sync(signed_sync("k-1"), "k305_unknown"), 401, server::SYNC_BAD_KEY},
        {"no farm key", post_sync(signed_sync("k-2"), ""), 401, server::SYNC_BAD_KEY},
        {"not JSON", post_raw_sync("{nope", farm.connection_key, "j-1"), 400, "Запрос не является корректным JSON"},
        {"nested too deep", post_raw_sync(deep, farm.connection_key, "j-2"), 400, "Запрос не является корректным JSON"},
        {"no snapshot", post_sync(no_data, farm.connection_key), 400, server::SYNC_BAD_FORMAT},
        {"form content type", post_sync(signed_sync("f-1"), farm.connection_key, "text/plain"), 415,
         server::SYNC_BAD_CONTENT_TYPE},
        {"oversized", post_raw_sync(std::string(5u << 20, ' '), farm.connection_key, "o-1"), 413,
         "Запрос слишком большой"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer.status, c.status) << c.what;
        EXPECT_EQ(c.answer.body.value("error", ""), c.error) << c.what;
        // The default is true, so an answer that lacks "ok" fails as well.
        EXPECT_EQ(c.answer.body.value("ok", true), false) << c.what;
    }
    // One comparison covers the whole list: a refused post that stored even its nonce would change
    // the last count.
    EXPECT_EQ(stored(), after_first) << "before: " << before;
}

TEST_F(DesktopSyncTest, RequestIdsMustAgreeWithTheSyncId) {
    join();
    // The one signed body serves all three posts. Each must be refused for its ids, so a 409 for a
    // replayed nonce would show that an earlier refusal had used the nonce up.
    const json body = signed_sync("id-1");
    httplib::Client c("127.0.0.1", port());
    // Against the body's "id-1", the first pair has one wrong header, the second has headers that
    // agree with each other but not with the body, and the third has both empty.
    for (const auto& [idempotency, request_id] :
         std::vector<std::pair<std::string, std::string>>{{"id-1", "id-2"}, {"id-2", "id-2"}, {"", ""}}) {
        // Posted directly because post_sync writes the same id into both headers.
        const auto r = c.Post(server::SYNC_PATH,
                              {{"apikey", farm.connection_key}, {"Idempotency-Key", idempotency}, {"X-Request-Id", request_id}},
                              body.dump(), "application/json");
        // Stops here if no response came, since the lines below dereference it.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << idempotency << " " << request_id;
        EXPECT_EQ(json::parse(r->body)["error"], server::SYNC_BAD_REQUEST_ID);
    }
}

TEST_F(DesktopSyncTest, ARepeatedSyncIdGetsTheStoredAnswerAndStoresNothingTwice) {
    join();
    const auto first = post_sync(signed_sync("same-1"), farm.connection_key);
    ASSERT_EQ(first.status, 200);
    Phone worker(port());
    add_user(owner, "worker", "worker");
    ASSERT_EQ(worker.login("worker", kPassword).status, 200);
    // Entered between the two deliveries so that a newly built answer would list a command and
    // differ from the stored one.
    ASSERT_EQ(worker.post("/api/commands", {{"command_uuid", "cmd-00001"}, {"command_type", "milk_daily"},
                                            {"payload", {{"total_milk", 100}}}})
                  .status,
              200);
    // A new proof (new nonce) for the same row: the answer of the first delivery, without the
    // command entered since.
    const auto again = post_sync(signed_sync("same-1"), farm.connection_key);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);
    // The join post was refused and stored nothing, so the single row comes from the first
    // delivery of "same-1".
    EXPECT_EQ(rows("farm_status_history"), 1);
    EXPECT_EQ(rows("sync_requests"), 1);
}

TEST_F(DesktopSyncTest, AKnownComputerWithAnotherKeyIsRefusedUntilApprovedAgain) {
    join();
    const auto other_key = root() / "identity" / "other.key";
    // The same device id signed with a different key is treated as a new request for approval,
    // even though desk-1 is already approved.
    const auto with_new_key = post_sync(signed_sync("n-1", "desk-1", other_key), farm.connection_key);
    EXPECT_EQ(with_new_key.status, 403);
    EXPECT_EQ(with_new_key.body["error"], server::SYNC_AWAITS_APPROVAL);
    // The approved key keeps working while the owner has not decided.
    EXPECT_EQ(post_sync(signed_sync("n-2"), farm.connection_key).status, 200);

    // Approving the new key replaces the old one for desk-1; the two posts below check both sides
    // of that switch.
    approve_all(owner);
    const auto now_new = post_sync(signed_sync("n-3", "desk-1", other_key), farm.connection_key);
    EXPECT_EQ(now_new.status, 200);
    EXPECT_EQ(now_new.body["primary"], true) << "the computer keeps its primary role";
    EXPECT_EQ(post_sync(signed_sync("n-4"), farm.connection_key).status, 403) << "the old key is retired";
}

TEST_F(DesktopSyncTest, OnlyThePrimaryComputerGetsCommandsAndTheOwnerMovesIt) {
    join();
    const auto second_key = root() / "identity" / "second.key";
    // Only registers desk-2 so that approve_all finds it; desk-1 was approved first and holds the
    // primary role.
    post_sync(signed_sync("p-1", "desk-2", second_key), farm.connection_key);
    approve_all(owner);
    ASSERT_EQ(owner.post("/api/commands", {{"command_uuid", "cmd-00002"}, {"command_type", "disposal"},
                                           {"payload", {{"tag", "A-1"}, {"date", "2025-01-01"}}}})
                  .status,
              200);
    // An approved computer that is not primary still syncs, but gets an empty list although a
    // command is waiting.
    const auto second = post_sync(signed_sync("p-2", "desk-2", second_key), farm.connection_key);
    EXPECT_EQ(second.body["primary"], false);
    EXPECT_EQ(second.body["commands"], json::array());
    const auto first = post_sync(signed_sync("p-3"), farm.connection_key);
    EXPECT_EQ(first.body["primary"], true);
    ASSERT_EQ(first.body["commands"].size(), 1u);
    EXPECT_EQ(first.body["commands"][0]["command_uuid"], "cmd-00002");
    EXPECT_EQ(first.body["commands"][0]["payload"]["tag"], "A-1");

    // The make-primary address takes the server's row id, not the device id, so it is looked up in
    // the list. If desk-2 were absent, the 0 would remain and the request would name no listed
    // computer.
    std::int64_t second_row = 0;
    const json devices = owner.get("/api/devices").body["devices"];
    for (const auto& d : devices)
        if (d["device_id"] == "desk-2") second_row = d["id"].get<std::int64_t>();
    const auto moved = owner.post("/api/devices/" + std::to_string(second_row) + "/make-primary", {});
    ASSERT_EQ(moved.status, 200);
    EXPECT_EQ(post_sync(signed_sync("p-4"), farm.connection_key).body["primary"], false);
    // The command already went to desk-1 in "p-3", but no result was reported, so it is still
    // waiting and now goes to the new primary.
    EXPECT_EQ(post_sync(signed_sync("p-5", "desk-2", second_key), farm.connection_key).body["commands"].size(), 1u);
}

TEST_F(DesktopSyncTest, ReportedResultsFinishTheCommandsTheyNameAndAFinalStateStays) {
    join();
    for (const char* uuid : {"cmd-aaaa1", "cmd-aaaa2", "cmd-aaaa3"})
        ASSERT_EQ(owner.post("/api/commands", {{"command_uuid", uuid}, {"command_type", "milk_daily"}, {"payload", json::object()}})
                      .status,
                  200);
    // Two final results, one that only says work has started, and one for a command the server
    // never had. The last must not make the whole sync fail.
    const json results = json::array({
        {{"command_uuid", "cmd-aaaa1"}, {"status", "success"}, {"result", "Выполнено"}},
        {{"command_uuid", "cmd-aaaa2"}, {"status", "error"}, {"result", "Животное не найдено"}},
        {{"command_uuid", "cmd-aaaa3"}, {"status", "processing_local"}, {"result", "Выполнение начато"}},
        {{"command_uuid", "unknown-1"}, {"status", "success"}, {"result", "Выполнено"}},
    });
    const auto answer = post_sync(signed_sync("r-1", "desk-1", std::nullopt, results), farm.connection_key);
    ASSERT_EQ(answer.status, 200);
    // Only the command without a final result comes back, for the desktop to settle.
    ASSERT_EQ(answer.body["commands"].size(), 1u);
    EXPECT_EQ(answer.body["commands"][0]["command_uuid"], "cmd-aaaa3");

    // Contradicts the success already reported for this command; the first final result has to
    // stand.
    const json late = json::array({{{"command_uuid", "cmd-aaaa1"}, {"status", "error"}, {"result", "x"}}});
    post_sync(signed_sync("r-2", "desk-1", std::nullopt, late), farm.connection_key);
    // Keyed by command uuid, so the checks do not depend on the order of the list. A command
    // missing from it would read as an empty state and fail.
    std::map<std::string, std::pair<std::string, json>> states;
    const json commands = owner.get("/api/commands").body["commands"];
    for (const auto& c : commands)
        states[c["command_uuid"]] = {c["state"], c["result"]};
    EXPECT_EQ(states["cmd-aaaa1"], std::make_pair(std::string("done"), json("Выполнено")));
    EXPECT_EQ(states["cmd-aaaa2"], std::make_pair(std::string("refused"), json("Животное не найдено")));
    EXPECT_EQ(states["cmd-aaaa3"].first, "waiting");
}

}  // namespace
}  // namespace korvella
