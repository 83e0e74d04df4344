/*
 * Checks that the server cuts the snapshot out of a sync's body as text and that phones get back
 * the same data. The first test compares the scan with the JSON parser on awkward inputs.
 * SyncBodyTest then sends hand-built bodies from an approved computer and reads the result through
 * the owner's phone or from the row counts.
 */
#include <gtest/gtest.h>

#include "core/device_identity.h"
#include "desktop_sync.h"
#include "json_input.h"
#include "server_fixture.h"

namespace korvella {
namespace {

using nlohmann::json;
using testing::Phone;

// The scan finds the member the parser keeps, written exactly as sent.
TEST(ObjectMemberText, IsTheTextOfTheMemberTheParserKeeps) {
    // The first case has a closing brace inside a string, which must not end the member. Others
    // spell the name with an escape, repeat it (the last one wins, as in the parser) or start with
    // a byte order mark. An empty result means the outermost value has no such member.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"a":1,"data":{"x":"}"},"b":2})", R"({"x":"}"})"},
        {R"( { "data" : [1,"a\"]",{"b":[]}] , "c":true } )", R"([1,"a\"]",{"b":[]}])"},
        {R"({"x":"\\","data":{"k":"\u00e9"}})", R"({"k":"\u00e9"})"},
        {R"({"\u0064ata":{"k":1}})", R"({"k":1})"},
        {R"({"data":{"v":1},"data":{"v":2}})", R"({"v":2})"},
        {"{\"data\":-1.5e3\n}", "-1.5e3"},
        {"\xEF\xBB\xBF{\"data\":null}", "null"},
        {R"({"datum":1,"x":{"data":2}})", ""},
        {R"([{"data":1}])", ""},
        {R"({})", ""},
    };
    for (const auto& [text, expected] : cases) {
        const std::string_view found = server::object_member_text(text, "data");
        EXPECT_EQ(found, expected) << text;
        const json tree = json::parse(text);
        // Indexing by name throws when the tree is a list, so cases without a result stop here.
        if (!found.empty()) {
            EXPECT_EQ(json::parse(found), tree["data"]) << text;
        }
    }
}

class SyncBodyTest : public testing::FarmTest {
  protected:
    void SetUp() override {
        FarmTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        open_farm("Ферма");
        if (HasFatalFailure()) return;
        // A computer's first sync is refused but makes it known, which gives the owner something
        // to approve.
        ASSERT_EQ(post_sync(signed_sync("join-1"), farm.connection_key).status, 403);
        approve_all(owner);
    }
    // A signed sync whose body text carries `data_text` as its snapshot.
    testing::SyncAnswer post_with_data(const std::string& sync_id, const std::string& data_text) {
        // The text is pasted in right after the opening brace, so {"a":1} with [] becomes {"data"
        // : [] ,"a":1}. Putting it through the JSON library would rewrite its spacing and escapes,
        // and the test needs them untouched.
        json head = signed_sync(sync_id);
        head.erase("data");
        std::string text = head.dump();
        text.insert(1, "\"data\" : " + data_text + " ,");
        return post_raw_sync(text, farm.connection_key, sync_id);
    }
};

TEST_F(SyncBodyTest, ThePhoneReadsTheSnapshotTheComputerSent) {
    // The brackets and escaped quotes inside the strings would mislead a scan that just counts
    // brackets.
    const std::string data = R"({"animals":[{"id":1,"tag":"A-\"1\"","note":"}]"},{"id":2,"milk":12.25}],)"
                             R"("reminders":[],"generated_at":"2025-01-01 14:05:00"})";
    const auto sent = post_with_data("s-1", data);
    ASSERT_EQ(sent.status, 200) << sent.body.dump();
    const auto snapshot = owner.get("/api/snapshot");
    ASSERT_EQ(snapshot.status, 200);
    EXPECT_EQ(snapshot.body["data"], json::parse(data));
    EXPECT_EQ(snapshot.body["generated_at"], "2025-01-01 14:05:00");
}

TEST_F(SyncBodyTest, ASnapshotThatIsNoObjectIsRefusedWithNothingStored) {
    int n = 0;
    // (A text or null in its place would enter the signed scope and fail the signature first.)
    for (const char* data : {R"([{"id":1}])", "[]"}) {
        const auto refused = post_with_data("bad-" + std::to_string(++n), data);
        EXPECT_EQ(refused.status, 400) << data;
        EXPECT_EQ(refused.body["error"], server::SYNC_BAD_FORMAT) << data;
    }
    // The join in SetUp was refused as well, so zero means that none of the refused syncs left a
    // row.
    EXPECT_EQ(rows("sync_requests"), 0);
    EXPECT_EQ(rows("farm_snapshots"), 0);
}

}  // namespace
}  // namespace korvella
