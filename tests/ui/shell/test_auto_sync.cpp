/*
 * Checks when the main window starts an automatic sync, what a run's outcome does to the pages and
 * the status bar, and how closing ends a run. The fixture stores a server configuration and
 * installs a scripted job in place of the cloud sync, so a test can hold a run open, make it fail
 * or count it. The job runs off the test's thread; the helpers below keep the event loop turning
 * so that timers fire and the window learns that a run has ended. Two tests switch to the real
 * sync by passing a null job.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/config.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "data/database.h"
#include "services/cloud.h"
#include "support/dialog_answers.h"
#include "support/fake_server.h"
#include "support/source_tree.h"
#include "support/temp_root.h"
#include "support/window_fixture.h"
#include "ui/common/assets.h"
#include "ui/common/dialogs.h"
#include "ui/common/runtime_translate.h"
#include "ui/shell/main_window.h"

namespace korvella {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or `ms` milliseconds have passed.
bool wait_for(const std::function<bool()>& done, int ms) {
    // The condition is tested before the time limit, so one that already holds returns true
    // without processing any events.
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms) return false;
        // Timers and results posted to the window are delivered here, on the test's thread; merely
        // sleeping would leave them undelivered.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}
// The condition never holds, so this spends the whole time with the event loop running. It suits
// checks that something does not happen.
void wait_ms(int ms) {
    wait_for([] { return false; }, ms);
}

// The order matters: stale_keys() is compared with this list as a whole.
const QStringList DATA_KEYS = {"milk", "herd", "repro", "vet", "disposal"};

// A sync job the test controls: counts its runs, can be held until released, fails on demand.
struct ScriptedSync {
    // Guards what the job and the test share while a run is in progress. The tests set held and
    // failure directly, without the lock, so they must do that while no job is running.
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false;
    int runs = 0;
    std::string failure;
    std::vector<qint64> started_ms;
    QElapsedTimer clock;

    SyncJob job() {
        // The job captures this object by pointer, so it must be replaced before the object is
        // destroyed.
        return [this](const Database&, const FarmConfig&, std::shared_ptr<const std::atomic<bool>> abort) {
            std::unique_lock lock(mutex);
            ++runs;
            started_ms.push_back(clock.elapsed());
            // The predicate is read again when cv is notified. Setting the abort flag alone
            // therefore does not wake a held job; it needs release().
            cv.wait(lock, [&] { return !held || abort->load(); });
            // Throwing is how a job reports failure; the text ends up in the status tooltip.
            if (!failure.empty()) throw std::runtime_error(failure);
        };
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        // Notified after the lock is dropped, so the woken job can take the mutex at once.
        cv.notify_all();
    }
    int count() {
        std::lock_guard lock(mutex);
        return runs;
    }
};

class AutoSyncTest : public testing::WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        save_server_config("https://sync.example.org", "test-api-key");
        // Started before any run, because the job reads the clock to record its start time.
        scripted_.clock.start();
        set_auto_sync_job(scripted_.job());
    }
    void TearDown() override {
        // A job still held by a test that stopped early must be let go before the base class tears
        // down.
        scripted_.release();
        WindowTest::TearDown();
        // The installed job points into scripted_, which dies with the fixture. This replacement
        // holds no reference to it.
        set_auto_sync_job([](const Database&, const FarmConfig&, auto) {
            throw std::runtime_error("no network in tests");
        });
    }

    bool wait_idle(int ms = 30000) {
        return wait_for([&] { return !window().syncing(); }, ms);
    }
    ScriptedSync scripted_;
    testing::DialogAnswers answers_;
};

// The change timer is a one-shot delay of 1.2 s that stays idle until data changes; the periodic
// one repeats every 900000 ms, which is 15 minutes, and runs from the start.
TEST_F(AutoSyncTest, TimersOfTheWindow) {
    MainWindow& w = window();
    EXPECT_TRUE(w.change_sync_timer()->isSingleShot());
    EXPECT_EQ(w.change_sync_timer()->interval(), 1200);
    EXPECT_FALSE(w.change_sync_timer()->isActive());
    EXPECT_FALSE(w.periodic_sync_timer()->isSingleShot());
    EXPECT_EQ(w.periodic_sync_timer()->interval(), 900000);
    EXPECT_TRUE(w.periodic_sync_timer()->isActive());
    EXPECT_FALSE(w.syncing());
    EXPECT_EQ(scripted_.count(), 0);
}

TEST_F(AutoSyncTest, ChangesInQuickSuccessionLeadToOneSyncAfterTheLast) {
    MainWindow& w = window();
    // With changes near 0, 100 and 200 ms, each arrives inside the 600 ms countdown and restarts
    // it, so the sync is due near 800 ms.
    w.change_sync_timer()->setInterval(600);
    qint64 last_change = 0;
    for (int i = 0; i < 3; ++i) {
        last_change = scripted_.clock.elapsed();  // read before the timer starts: never late
        w.local_data_changed();
        wait_ms(100);
    }
    ASSERT_TRUE(wait_for([&] { return scripted_.count() == 1; }, 30000));
    ASSERT_TRUE(wait_idle());
    // One more full interval, in which a second, unwanted sync would have time to show.
    wait_ms(600);
    EXPECT_EQ(scripted_.count(), 1);
    // A restarted timer fires at least 570 ms (the coarse timer's 5 % early) after the last change;
    // one that was not restarted fires 400 ms after it, or sooner when the machine is slow.
    EXPECT_GE(scripted_.started_ms.at(0) - last_change, 500);
}

TEST_F(AutoSyncTest, ATriggerDuringARunIsDropped) {
    // Set before the run starts, so the job stays inside its wait while the other triggers arrive.
    scripted_.held = true;
    MainWindow& w = window();
    w.start_auto_sync();
    ASSERT_TRUE(wait_for([&] { return scripted_.count() == 1; }, 30000));
    w.start_auto_sync();
    // At 10 ms the periodic timer fires repeatedly during the 100 ms wait, so both kinds of
    // trigger meet the held run.
    w.periodic_sync_timer()->setInterval(10);
    wait_ms(100);
    // Stopped before the release; a tick after the run would rightly start another and spoil the
    // count.
    w.periodic_sync_timer()->stop();
    scripted_.release();
    ASSERT_TRUE(wait_idle());
    wait_ms(50);
    EXPECT_EQ(scripted_.count(), 1);

    w.start_auto_sync();  // the next trigger after the run is taken
    // This relies on syncing() being true as soon as start_auto_sync() returns; otherwise the wait
    // would end before the run.
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(scripted_.count(), 2);
}

TEST_F(AutoSyncTest, SuccessMarksEveryDataPageStaleFailureOnlyTellsTheStatusLine) {
    MainWindow& w = window();
    // Reading each page clears its stale mark, so the marks checked below can come only from the
    // sync.
    for (const QString& key : DATA_KEYS) w.nav_button(key)->click();  // every page has read once
    w.nav_button("milk")->click();

    scripted_.failure = "Синхронизация осталась в очереди. Проверьте интернет и повторите";
    w.start_auto_sync();
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(stale_keys().isEmpty());
    // A short word in the status bar, the whole message once, in its tooltip.
    EXPECT_EQ(w.sync_status()->text(), QStringLiteral("Нет синхронизации"));
    EXPECT_EQ(w.sync_status()->toolTip(),
              QStringLiteral("Синхронизация осталась в очереди. Проверьте интернет и повторите"));
    EXPECT_TRUE(w.statusBar()->isAncestorOf(w.sync_status()));
    EXPECT_FALSE(w.statusBar()->isHidden());
    EXPECT_TRUE(answers_.messages.empty());

    scripted_.failure.clear();
    w.start_auto_sync();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(stale_keys(), DATA_KEYS);
    EXPECT_TRUE(w.is_stale("milk"));  // the page on screen too
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Синхронизировано · \\d\\d:\\d\\d$"))
                    .match(w.sync_status()->text())
                    .hasMatch())
        << w.sync_status()->text().toStdString();
    EXPECT_EQ(w.sync_status()->toolTip(), QStringLiteral("Облачная синхронизация выполнена"));
    EXPECT_TRUE(answers_.messages.empty());
}

// A fresh installation has no server: no trigger starts a worker, queues a row or writes a status.
TEST_F(AutoSyncTest, WithoutAServerNoTriggerDoesAnything) {
    save_server_config("", "");
    // The first pass would reveal a run through the scripted counter. The second uses the real
    // sync, whose traces would be an outbox row or a device identity file, both checked after the
    // loop.
    for (const bool real_sync : {false, true}) {
        if (real_sync) set_auto_sync_job(nullptr);
        window_.reset();
        MainWindow& w = window();
        // Short enough for the change timer to fire within the 100 ms wait, so its trigger is
        // exercised too.
        w.change_sync_timer()->setInterval(10);
        w.local_data_changed();
        w.start_auto_sync();
        EXPECT_FALSE(w.syncing()) << real_sync;
        wait_ms(100);
        EXPECT_EQ(scripted_.count(), 0);
        EXPECT_EQ(w.sync_status()->text(), "") << real_sync;
        EXPECT_TRUE(answers_.messages.empty());
    }
    EXPECT_EQ(db_->fetchone("SELECT COUNT(*) AS n FROM sync_outbox")->integer("n"), 0);
    EXPECT_FALSE(std::filesystem::exists(identity_dir() / "device_identity.dpapi"));
}

TEST_F(AutoSyncTest, WithoutAServerTheStatusBarShowsNothing) {
    MainWindow& w = window();
    EXPECT_TRUE(w.statusBar()->isHidden());  // before any synchronisation
    // A server is configured here, so the job does run; its failure text alone makes the window
    // leave the status empty and the bar hidden.
    scripted_.failure = SYNC_NOT_CONFIGURED;
    w.start_auto_sync();
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(w.sync_status()->text().isEmpty());
    EXPECT_TRUE(w.statusBar()->isHidden());
}

TEST_F(AutoSyncTest, ClosingTheWindowEndsASyncWaitingOnASlowServerPromptly) {
    testing::TestDeviceKey key;
    testing::FakeServer server;
    server.serve(testing::FakeServer::SYNC_PATH, {200, R"({"ok":true})", "application/json", 30000ms});
    save_server_config(server.base_url(), "test-api-key");
    set_auto_sync_job(nullptr);  // the real cloud sync

    window().start_auto_sync();
    // The window is closed only once the request has reached the server, so the worker is in the
    // middle of waiting for the reply.
    ASSERT_TRUE(wait_for([&] { return server.hits(testing::FakeServer::SYNC_PATH) == 1; }, 20000));
    QElapsedTimer closing;
    closing.start();
    window_.reset();
    // Waiting for the worker would take the server's 30 s; half of that no busy machine reaches.
    EXPECT_LT(closing.elapsed(), 15000);
    const auto row = db_->fetchone("SELECT attempts, sent_at FROM sync_outbox");
    ASSERT_TRUE(row.has_value());
    // The interrupted row stays in the outbox without a sent time, so it is not mistaken for a
    // delivered one.
    EXPECT_TRUE(row->is_null("sent_at"));
}

}  // namespace
}  // namespace korvella
