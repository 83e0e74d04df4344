/*
 * Drives the main window against a local fake HTTP server to fix when an update is looked for,
 * offered, downloaded and handed over for installing. A typical test publishes a manifest, starts
 * the check by hand and waits on counters raised by the window's finished signals. It then reads
 * the recorded message boxes, the server's hit counts and the updates folder. The answers queued
 * in the recorder decide how far a run goes: the first meets the offer, the second the install
 * question. The address and the key are read from saved settings, so these must be written before
 * a check starts.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/config.h"
#include "core/digest.h"
#include "core/paths.h"
#include "data/database.h"
#include "services/cloud.h"
#include "services/update.h"
#include "support/dialog_answers.h"
#include "support/event_loop.h"
#include "support/fake_server.h"
#include "support/source_tree.h"
#include "support/temp_root.h"
#include "support/window_fixture.h"
#include "support/update_publisher.h"
#include "ui/common/assets.h"
#include "ui/common/dialogs.h"
#include "ui/common/runtime_translate.h"
#include "ui/shell/main_window.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::FakeServer;
using testing::read_text;
using testing::wait_until;

class UpdateOfferTest : public testing::WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The key must be saved before a check starts: once the settings file that holds it is
        // gone, start_update_check() returns false.
        save_server_config("", "", publisher.public_key_b64());
        // Serves a good installer by default. A test that wants a damaged or slow one serves the
        // same path again before the check.
        server.serve("/setup.exe", FakeResponse{200, installer, "application/octet-stream"});
    }
    // Counted from the start: a fast download may report before a test begins to wait.
    void window_made() override {
        // The lambdas capture the fixture, which outlives the window sending the signals; the
        // connections go when the sender does.
        QObject::connect(window_->update_signals(), &UpdateSignals::finished, [this] { ++checks_handled; });
        QObject::connect(window_->download_signals(), &UpdateSignals::finished,
                         [this] { ++downloads_handled; });
    }

    // The manifest carries the checksum of the installer as it is now, so another body served
    // later no longer matches it. The delay holds back the manifest only, not the installer.
    void publish(const std::string& version, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        const nlohmann::json payload{{"version", version},
                                     {"download_url", server.url("/setup.exe")},
                                     {"sha256", sha256_hex(installer)},
                                     {"published", true},
                                     {"notes", "Исправлен отчёт по надою"}};
        server.serve("/version.json",
                     FakeResponse{200, publisher.manifest(payload).dump(), "application/json", delay});
        save_update_url(server.url("/version.json"));
    }

    // Runs the check and waits until its outcome has been handled on the GUI thread.
    void run_check() {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test's own
        // expectations still run afterwards.
        ASSERT_TRUE(window().start_update_check());
        ASSERT_TRUE(wait_until([&] { return checks_handled > 0; }));
        // One more pass delivers what was posted while the outcome was being handled.
        QCoreApplication::processEvents();
    }
    void wait_for_download() {
        ASSERT_TRUE(wait_until([&] { return downloads_handled > 0; }));
        QCoreApplication::processEvents();
    }

    int checks_handled = 0;
    int downloads_handled = 0;

    testing::UpdatePublisher publisher;
    FakeServer server;
    // The content matters only for its checksum and for the comparison with the file on disk.
    std::string installer = std::string(300000, 'k');
    testing::DialogAnswers recorder{QMessageBox::No};
    // Both references point into the recorder, so it has to be declared above them: members are
    // initialised in the order of declaration.
    std::vector<dialogs::MessageRequest>& messages = recorder.messages;
    std::deque<bool>& answers = recorder.answers;
};

TEST_F(UpdateOfferTest, TheCheckIsScheduledOnceFortySecondsAfterStart) {
    QTimer* timer = window().update_check_timer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    // The interval is in milliseconds.
    EXPECT_EQ(timer->interval(), 40000);
}

TEST_F(UpdateOfferTest, WithoutAnAddressNothingIsCheckedOrShown) {
    publish("2.0");
    // publish() saves an address itself, so blanking it has to come second. The manifest stays
    // ready on the server, and zero hits then show that the check stopped before any request.
    save_update_url("");
    EXPECT_FALSE(window().start_update_check());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.hits("/version.json"), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(UpdateOfferTest, WithoutAKeyNothingIsCheckedOrShown) {
    publish("2.0");
    fs::remove(server_config_path());  // the program has no key of its own
    EXPECT_FALSE(window().start_update_check());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.hits("/version.json"), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(UpdateOfferTest, AFailedCheckOrNoNewerVersionShowsNothing) {
    // A server error also arrives through the finished signal, so it is awaited like a good
    // answer.
    server.serve("/version.json", FakeResponse{500, "down"});
    save_update_url(server.url("/version.json"));
    run_check();
    EXPECT_TRUE(messages.empty());

    window_.reset();
    // This version is not newer than the running program. The installer is on offer at the server
    // all the same, so zero hits on it mean that the version alone held the download back.
    publish("1.1.2");
    run_check();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(server.hits("/setup.exe"), 0);
}

TEST_F(UpdateOfferTest, ADeclinedOfferIsNotRepeatedInThisRun) {
    // The leading v must not keep the version from being recognised as newer.
    publish("v2.0");
    answers = {false};
    run_check();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, dialogs::Kind::Question);
    EXPECT_EQ(messages[0].title, "Обновление");
    EXPECT_EQ(messages[0].text,
              "Доступна новая версия v2.0. Скачать проверенный установщик?\n\nИсправлен отчёт по надою");
    EXPECT_EQ(server.hits("/setup.exe"), 0);

    // The same window refuses a second check outright: the manifest's hit count stays at 1 and no
    // further box appears.
    EXPECT_FALSE(window().start_update_check());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.hits("/version.json"), 1);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(UpdateOfferTest, AnAcceptedOfferDownloadsThenAsksToInstall) {
    publish("2.0");
    // The first yes accepts the download, the second the installation. With the refusal that
    // follows, this gives three boxes.
    answers = {true, true};
    run_check();
    wait_for_download();
    const fs::path path = updates_dir() / "Korvella305_Setup_v2.0.exe";
    // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of 300000 characters.
    EXPECT_TRUE(read_text(path) == installer);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].kind, dialogs::Kind::Question);
    EXPECT_EQ(messages[1].text, "Установщик загружен и проверен:\n" +
                                    QString::fromStdU16String(path.u16string()) + "\n\nЗапустить установку?");
    // Starting it is refused here; the refusal is shown, not thrown into the event loop.
    EXPECT_EQ(messages[2].kind, dialogs::Kind::Critical);
    EXPECT_EQ(messages[2].title, "Обновление");
    EXPECT_EQ(messages[2].text, "Автоматический запуск установщика доступен только в Windows");
}

TEST_F(UpdateOfferTest, ADownloadFailingItsChecksumEndsWithItsErrorAndNoInstallQuestion) {
    publish("2.0");
    // Served after publish(), so the manifest still holds the checksum of 300000 bytes while
    // 300001 arrive.
    server.serve("/setup.exe", FakeResponse{200, installer + "!", "application/octet-stream"});
    // The second yes is left unused: an install question, if asked, would be accepted and show up
    // as a further message.
    answers = {true, true};
    run_check();
    wait_for_download();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].kind, dialogs::Kind::Critical);
    EXPECT_EQ(messages[1].title, "Обновление");
    EXPECT_EQ(messages[1].text, "Контрольная сумма загруженного установщика не совпадает");
    // The rejected file must not stay behind. The folder itself has to exist, since is_empty()
    // throws on a missing path.
    EXPECT_TRUE(fs::is_empty(updates_dir()));
}

TEST_F(UpdateOfferTest, AWindowClosedDuringTheCheckIsNotTouched) {
    publish("2.0", std::chrono::milliseconds(300));
    ASSERT_TRUE(window().start_update_check());
    // Closing tells the check to stop and waits for it; its outcome has no one to reach.
    window_.reset();
    QElapsedTimer clock;
    clock.start();
    // Keeps the event loop turning for over a second, well past the 300 ms delay, so that a late
    // outcome would have time to show itself.
    wait_until([&] { return clock.elapsed() > 1000; });
    // Closing may come before or after the request reaches the server, so both 0 and 1 are right.
    EXPECT_LE(server.hits("/version.json"), 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(UpdateOfferTest, ClosingTheWindowEndsADownloadFromASlowServerPromptly) {
    publish("2.0");
    server.serve("/setup.exe",
                 FakeResponse{200, installer, "application/octet-stream", std::chrono::milliseconds(30000)});
    answers = {true};
    run_check();
    // Waits until the request has arrived, so that the window is closed in the middle of a
    // download and not ahead of it.
    ASSERT_TRUE(wait_until([&] { return server.hits("/setup.exe") == 1; }));
    QElapsedTimer closing;
    closing.start();
    window_.reset();
    // The reply is held for 30 seconds, so closing in under 5 is possible only if the waiting
    // download is broken off.
    EXPECT_LT(closing.elapsed(), 5000);
    EXPECT_TRUE(fs::is_empty(updates_dir()));
}

}  // namespace
}  // namespace korvella
