// The real desktop CloudSync against the real server: a farm joins, a phone enters a command,
// the desktop runs it once and the phone sees it done.
#include <gtest/gtest.h>

#include "desktop_sync.h"
#include "services/cloud.h"
#include "server_fixture.h"

namespace korvella {
namespace {

using nlohmann::json;
using testing::Phone;

// Tests start with the owner signed in and the desktop configured, but before its first sync, so
// the server does not list the computer yet.
class DesktopEndToEndTest : public testing::FarmTest {
  protected:
    void SetUp() override {
        FarmTest::SetUp();
        // A skip or fatal failure only returns from the base SetUp. Without this check open_farm
        // would ask a null server_ for its port.
        if (IsSkipped() || HasFatalFailure()) return;
        open_farm("Ферма Ёлки");
        // ASSERT inside open_farm leaves only that helper, so the failure has to be tested here
        // too.
        if (HasFatalFailure()) return;
        set_up_desktop("farm-e2e", "DESK-E2E");
    }
    // Gives the message of a failed sync, or an empty string when it succeeds. Exceptions other
    // than runtime_error still end the test.
    std::string sync_error() {
        try {
            sync();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }
    json my_commands(Phone& phone) { return phone.get("/api/commands").body["commands"]; }
};

TEST_F(DesktopEndToEndTest, AFarmJoinsAndAPhoneCommandRunsOnceAndShowsDone) {
    // Before the owner approves the computer, its sync stays queued with the server's reason.
    EXPECT_EQ(sync_error(), SYNC_QUEUED);
    // The exception says only that the sync was queued; the server's own reason is kept in the
    // outbox row.
    EXPECT_EQ(db().fetchone("SELECT last_error FROM sync_outbox")->text("last_error"), server::SYNC_AWAITS_APPROVAL);
    const json devices = owner.get("/api/devices").body["devices"];
    ASSERT_EQ(devices.size(), 1u);
    // The desktop was set up as "DESK-E2E", but the server lists the id in lower case.
    EXPECT_EQ(devices[0]["device_id"], "desk-e2e");
    approve_all(owner);

    const json first = sync();
    EXPECT_EQ(first.value("primary", false), true);
    EXPECT_EQ(db().get_setting("cloud_primary"), "1");
    EXPECT_EQ(rows("farm_status_history"), 2) << "the queued row and the new one";

    Phone worker(port());
    add_user(owner, "worker", "worker");
    ASSERT_EQ(worker.login("worker", kPassword).status, 200);
    const auto snapshot = worker.get("/api/snapshot");
    ASSERT_EQ(snapshot.status, 200);
    std::vector<std::string> tags;
    for (const auto& a : snapshot.body["data"]["animals"]) tags.push_back(a["tag"]);
    EXPECT_EQ(tags, (std::vector<std::string>{"1234", "1235", "2001"}));
    EXPECT_EQ(snapshot.body["status"]["cows"], 3);
    EXPECT_FALSE(snapshot.body["generated_at"].get<std::string>().empty());

    const std::string today = clock::today_iso();
    const auto entered = worker.post("/api/commands", {{"command_uuid", "3f0c1a2e-0000-4000-8000-000000000001"},
                                                       {"command_type", "insemination"},
                                                       {"payload", {{"tag", "1235"}, {"date", today}, {"method", "synchronization"}}}});
    ASSERT_EQ(entered.status, 200) << entered.body.dump();
    EXPECT_EQ(entered.body["command"]["state"], "waiting");
    EXPECT_EQ(entered.body["command"]["entered_by"], "worker");

    // The answer to this sync brings the command and the desktop runs it at once. The request had
    // already gone out by then, so the server cannot know the result yet.
    const json delivering = sync();
    ASSERT_EQ(delivering["commands"].size(), 1u);
    EXPECT_EQ(db().fetchone("SELECT COUNT(*) AS n FROM inseminations")->integer("n"), 1);
    EXPECT_EQ(my_commands(worker)[0]["state"], "waiting") << "the result comes with the next sync";

    // This request carries the result, which moves the command to done and leaves nothing to
    // deliver.
    const json reporting = sync();
    EXPECT_EQ(reporting["commands"], json::array());
    const json shown = my_commands(worker)[0];
    EXPECT_EQ(shown["state"], "done");
    EXPECT_EQ(shown["result"], "Выполнено");
    EXPECT_FALSE(shown["finished_at"].is_null());

    // One more sync after the command is finished must not add a second insemination.
    sync();
    EXPECT_EQ(db().fetchone("SELECT COUNT(*) AS n FROM inseminations")->integer("n"), 1);
}

TEST_F(DesktopEndToEndTest, ACommandTheDesktopRefusesShowsItsMessage) {
    // The failure is expected and ignored: this sync is needed only to register the computer, so
    // that approve_all finds it.
    sync_error();
    approve_all(owner);
    ASSERT_EQ(owner.post("/api/commands", {{"command_uuid", "cmd-refused-1"},
                                           {"command_type", "dry_off"},
                                           {"payload", {{"tag", "no-such-cow"}, {"date", clock::today_iso()}}}})
                  .status,
              200);
    // The first sync fetches the command and fails to find the cow among 1234, 1235 and 2001; the
    // second reports that refusal.
    sync();
    sync();
    const json shown = my_commands(owner)[0];
    EXPECT_EQ(shown["state"], "refused");
    EXPECT_EQ(shown["result"], "Животное не найдено");
}

}  // namespace
}  // namespace korvella
