// The phone app in a real headless Chromium at a phone's size, against the real server that the
// real desktop CloudSync has synced a farm to.
#include <gtest/gtest.h>

#include <QDate>
#include <cstdlib>
#include <memory>
#include <thread>

#include "core/config.h"
#include "domain/milk.h"
#include "services/cloud.h"
#include "server_fixture.h"
#include "webdriver.h"

namespace korvella {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Browser;
using testing::Phone;

// Each test starts with a farm on the server, a desktop the owner has approved and synced, a user
// "worker", and a browser with no page open yet. The tests act through the page and then check the
// server or the desktop's database, so that a page showing success is not taken at its word.
class PhoneAppTest : public testing::FarmTest {
  protected:
    void SetUp() override {
        FarmTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The server reads its web folder on each request: the built app is put there now.
        fs::copy(KORVELLA_WEB_DIR, settings().web_root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        open_farm("Ферма Ёлки");
        // A fatal failure inside open_farm ends just that function, so it has to be asked about
        // here before the farm is used.
        if (HasFatalFailure()) return;
        set_up_desktop("farm-phone", "desk-phone");
        try {
            sync();
        } catch (const std::runtime_error&) {
            // The first sync waits for the owner's approval.
        }
        // With the approval in place the second sync goes through and gives the server the herd
        // the pages show.
        approve_all(owner);
        sync();
        add_user(owner, "worker", "worker");
        browser = std::make_unique<Browser>(360, 640);
    }
    void TearDown() override {
        // The browser goes first, while the server it talks to is still there. When SetUp stopped
        // early the pointer is null and reset does nothing.
        browser.reset();
        FarmTest::TearDown();
    }
    // The table name is joined into the SQL, since a name cannot be bound as a parameter; pass
    // literals.
    std::int64_t count(const char* table) {
        return db().fetchone(std::string("SELECT COUNT(*) AS n FROM ") + table)->integer("n");
    }
    // Signs in afresh on a separate Phone, so it reads what has reached the server, whatever the
    // browser holds or shows.
    json worker_commands() {
        Phone worker(port());
        worker.login("worker", kPassword);
        return worker.get("/api/commands").body["commands"];
    }
    // Waiting for .metrics at the end means the home page is up before a test goes on; without it
    // the next step could meet the login form.
    void sign_in(const std::string& login) {
        browser->open(base_url() + "/");
        browser->type("#login input[name=login]", login);
        browser->type("#login input[name=password]", kPassword);
        browser->click("#login button[type=submit]");
        browser->find(".metrics");
    }

    std::unique_ptr<Browser> browser;
};

TEST_F(PhoneAppTest, AWorkerFindsACowEntersAnInseminationAndSeesItDoneAfterTheDesktopRanItOnce) {
    sign_in("worker");
    // Uzbek first; the snapshot's age is shown as the desktop's local time.
    browser->wait_text("#age", "маълумотлар ҳолати");
    EXPECT_EQ(browser->script("return document.documentElement.lang;"), "uz-Cyrl");

    browser->click("a[data-tab=herd]");
    // "35" is part of the tag 1235 and not of 1234, so one of the two must leave the list.
    browser->type("#search", "35");
    browser->wait_text("#herd li", "1235");
    EXPECT_FALSE(browser->exists("#herd li[data-tag='1234']")) << "the search narrows the herd by tag";
    browser->click("#herd li[data-tag='1235']");
    browser->click("button[data-command=insemination]");
    browser->find("form input[name=bull]");
    // The form was opened from the cow's own page, so the tag is already filled in.
    EXPECT_EQ(browser->script("return document.querySelector('input[name=tag]').value;"), "1235");
    EXPECT_FALSE(browser->exists("button[data-command=treatment]")) << "a worker is offered no treatment";
    browser->type("input[name=bull]", "B-7");
    browser->click("form button[type=submit]");
    browser->find("#flash");
    browser->wait_text("#commands li[data-state=waiting]", "1235");

    const json entered = worker_commands();
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0]["command_type"], "insemination");
    EXPECT_EQ(entered[0]["payload"]["bull"], "B-7");
    EXPECT_EQ(entered[0]["payload"]["date"], clock::today_iso());

    sync();  // runs it
    sync();  // reports it
    EXPECT_EQ(count("inseminations"), 1);
    // Going to another tab and back has the command list drawn again, now with the result the
    // second sync reported.
    browser->click("a[data-tab=home]");
    browser->click("a[data-tab=commands]");
    browser->wait_text("#commands li[data-state=done]", "1235");
    // A further sync must not run the finished command again, so the count stays at 1.
    sync();
    EXPECT_EQ(count("inseminations"), 1) << "executed once";
}

TEST_F(PhoneAppTest, AFormRefusesWhatTheComputerWouldRefuseAndSendsNothing) {
    sign_in("worker");
    browser->open(base_url() + "/#/enter/milk_control");
    // No animal has this tag, which the page can tell from the herd it already holds, before
    // anything is sent.
    browser->type("input[name=tag]", "9999");
    browser->type("input[name=morning]", "7");
    browser->click("form button[type=submit]");
    browser->wait_text(".field-error", "Ҳайвон топилмади");  // "Животное не найдено"
    browser->wait_text("[role=alert]", "Ҳайвон топилмади");
    EXPECT_TRUE(worker_commands().empty());
}

TEST_F(PhoneAppTest, ACommandTypedWithoutSignalWaitsOnThePhoneAndIsSentOnceWhenItReturns) {
    sign_in("worker");
    browser->open(base_url() + "/#/enter/milk_control");
    // The form has to be there before the network is cut, as the page could not be loaded
    // afterwards.
    browser->find("input[name=tag]");
    browser->offline(true);
    browser->type("input[name=tag]", "1234");
    browser->type("input[name=morning]", "7.5");
    browser->type("input[name=evening]", "6");
    browser->click("form button[type=submit]");
    browser->wait_text("#commands li[data-state=queued]", "1234");
    browser->wait_text("#net", "Алоқа йўқ");  // "Нет связи"
    EXPECT_TRUE(worker_commands().empty());

    browser->offline(false);
    // The event is raised by hand, so that the sending does not depend on the browser noticing the
    // change by itself.
    browser->script("window.dispatchEvent(new Event('online'));");
    browser->wait_text("#commands li[data-state=waiting]", "1234", std::chrono::seconds(15));
    const json sent = worker_commands();
    ASSERT_EQ(sent.size(), 1u);
    // Typed as text, it has to arrive as the number 7.5.
    EXPECT_EQ(sent[0]["payload"]["morning"], 7.5);
    sync();
    EXPECT_EQ(count("milk_controls"), 1);
}

// Not a check: with KORVELLA_SCREENSHOTS=<folder> it saves the phone's pages in every language.
TEST_F(PhoneAppTest, Screenshots) {
    const char* folder = std::getenv("KORVELLA_SCREENSHOTS");
    if (!folder || !*folder) GTEST_SKIP() << "KORVELLA_SCREENSHOTS is not set";
    // A month of milk for the chart.
    for (int day = 29; day >= 0; --day) {
        // Gives uneven but repeatable figures from 380 to 469: day 29 makes 1073, which leaves 83
        // after division by 90, so 463 is sold; day 0 gives 380.
        const double sold = 380 + (day * 37) % 90;
        MilkService(db()).daily(QDate::currentDate().addDays(-day).toString("yyyy-MM-dd").toStdString(), sold + 20,
                                3, 20, sold, "");
    }
    sync();
    // One command refused by the computer, one waiting for it.
    owner.post("/api/commands", {{"command_uuid", "shot-refused-1"}, {"command_type", "dry_off"},
                                 {"payload", {{"tag", "9999"}, {"date", clock::today_iso()}}}});
    // The first sync fetches and runs the command, which fails as no animal is 9999; the second
    // carries the refusal back. The command posted after them meets no sync and so stays waiting.
    sync();
    sync();
    owner.post("/api/commands", {{"command_uuid", "shot-waiting-1"}, {"command_type", "insemination"},
                                 {"payload", {{"tag", "1235"}, {"date", clock::today_iso()}}}});
    sign_in("owner");
    for (const char* lang : {"uz_cyrl", "ru", "kk", "tg", "ky"}) {
        browser->script("localStorage.setItem('k305.language', arguments[0]);", {lang});
        for (const auto& [name, hash] : std::vector<std::pair<std::string, std::string>>{
                 {"home", "#/home"}, {"herd", "#/herd"}, {"form", "#/enter/calving/1234"},
                 {"enter", "#/enter"}, {"devices", "#/devices"}, {"commands", "#/commands"}}) {
            browser->open(base_url() + "/" + hash);
            // Addresses that differ just after the # do not load the page again, so without a
            // reload the app would keep running in the language it started with.
            browser->script("location.reload();");
            browser->find("#view h1");
            // The heading appears before the rest has settled; the pause lets the page finish
            // drawing.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            browser->screenshot(fs::path(folder) / ("phone-" + name + "-" + lang + ".png"));
        }
    }
}

}  // namespace
}  // namespace korvella
