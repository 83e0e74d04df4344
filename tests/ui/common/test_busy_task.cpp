/*
 * Runs work through run_busy and checks what the user sees meanwhile and which handler gets the
 * outcome. A worker can be held on a shared future until the test sets the promise, so the busy
 * state lasts as long as the checks need. Between the start of the work and the check of its
 * outcome, wait_until lets the event loop run. Success, a thrown error and a window destroyed half
 * way are each covered.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <QTimer>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/event_loop.h"
#include "ui/common/busy_task.h"

namespace korvella {
namespace {
using testing::wait_until;

class BusyTaskTest : public ::testing::Test {
  protected:
    void TearDown() override {
        release.set_value();  // a test that failed early must not leave a worker waiting
        wait_until([] { return BusyTask::running_count() == 0; });
    }

    // Searches the window's descendants by object name and gives null when none matches. It
    // dereferences window, so it must not be called after window.reset().
    QDialog* busy_dialog() const { return window->findChild<QDialog*>(QStringLiteral("BusyDialog")); }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::promise<void> release;
    // Must stay below release: members are initialised in the order declared, and this one takes
    // its future from that promise.
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(BusyTaskTest, ShowsItsBusyStateWhileTheWorkRunsAndHandsTheResultToTheGuiThread) {
    window->show();
    std::optional<int> result;
    bool on_gui_thread = false;
    std::shared_future<void> gate = released;
    run_busy(
        window.get(), QStringLiteral("Создаётся резервная копия…"),
        [gate] {
            gate.wait();
            return 42;
        },
        [&](int value) {
            result = value;
            on_gui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
        },
        [](const std::string&) {});

    // Returned while the work waits: the event loop runs on and the window can repaint.
    bool timer_fired = false;
    QTimer::singleShot(10, [&] { timer_fired = true; });
    EXPECT_TRUE(wait_until([&] { return timer_fired; }));
    EXPECT_EQ(BusyTask::running_count(), 1);
    ASSERT_NE(busy_dialog(), nullptr);
    EXPECT_TRUE(busy_dialog()->isVisible());
    EXPECT_TRUE(busy_dialog()->isModal());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The user cannot close it half way.
    busy_dialog()->reject();
    busy_dialog()->close();
    EXPECT_TRUE(busy_dialog()->isVisible());
    EXPECT_FALSE(result);

    release.set_value();
    // TearDown calls set_value again, which throws on a promise already set, so a fresh one takes
    // its place. The worker is unaffected: its gate shares the old state.
    release = {};
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 42);
    EXPECT_TRUE(on_gui_thread);
    EXPECT_EQ(busy_dialog(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(BusyTaskTest, AnErrorOfTheWorkReachesTheFailureHandlerWithItsText) {
    std::string error;
    bool done = false;
    run_busy(
        window.get(), QStringLiteral("Восстановление…"),
        []() -> void { throw std::runtime_error("Неверный пароль"); }, [&] { done = true; },
        [&](const std::string& message) { error = message; });
    ASSERT_TRUE(wait_until([&] { return !error.empty(); }));
    EXPECT_EQ(error, "Неверный пароль");
    EXPECT_FALSE(done);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(BusyTaskTest, TheOutcomeIsDroppedWhenThePageIsGone) {
    bool handled = false;
    std::shared_future<void> gate = released;
    BusyTask* task = run_busy(
        window.get(), QStringLiteral("…"), [gate] { gate.wait(); }, [&] { handled = true; },
        [&](const std::string&) { handled = true; });
    bool finished = false;
    // Connected while the gate still holds the worker, so the signal cannot come too early to be
    // noticed.
    QObject::connect(task, &BusyTask::finished, [&] { finished = true; });
    // The window must go before the gate opens; otherwise the work could end while the page still
    // exists.
    window.reset();
    release.set_value();
    release = {};
    ASSERT_TRUE(wait_until([&] { return finished; }));
    EXPECT_FALSE(handled);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace korvella
