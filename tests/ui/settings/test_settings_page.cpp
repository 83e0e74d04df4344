/*
 * Drives the settings page through its own widgets, found by object name, and checks what follows
 * from a click: the dialogs requested, the log text, the stored settings, the files on disk and
 * the data_changed signal. A test queues its dialog answers first, clicks, then reads the requests
 * that the recorder kept. Network exchanges go to a fake server whose replies the test sets up.
 * The page is built on first use, so settings that it should show on opening must be saved before
 * any widget is looked up.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/config.h"
#include "core/device_identity.h"
#include "core/device_proof.h"
#include "core/digest.h"
#include "core/paths.h"
#include "data/database.h"
#include "platform/user_data_protection.h"
#include "services/cloud.h"
#include "services/services_backup.h"
#include "services/update.h"
#include "support/dialog_answers.h"
#include "support/event_loop.h"
#include "support/fake_server.h"
#include "support/temp_root.h"
#include "support/update_publisher.h"
#include "ui/common/busy_task.h"
#include "ui/common/dialogs.h"
#include "ui/settings/settings_page.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::FakeServer;
using testing::read_text;

// Shared fixture for the page tests. The page is handed the fixture's database and config, and its
// signal handler captures the fixture, so TearDown drops the page while all of these are still
// alive.
class SettingsPageTest : public testing::DataRootTest {
  protected:
    // The base set-up has to come first: create_config and Database are given no path here and
    // depend on what has been prepared before them.
    void SetUp() override {
        DataRootTest::SetUp();
        ensure_directories();
        config_ = create_config("ru", "Ферма «Рассвет»", "Иванов И. И.");
        db_ = std::make_unique<Database>();
    }
    // Background work must end before the page goes away. EXPECT is used instead of ASSERT so that
    // the page is still destroyed when the wait fails.
    void TearDown() override {
        EXPECT_TRUE(testing::wait_until([] { return BusyTask::running_count() == 0; }));
        page_.reset();
    }

    // Builds the page on the first call and again after page_.reset(), which is how a test
    // imitates reopening it. The signal is connected to each new page, while data_changes keeps
    // counting across them.
    SettingsPage& page() {
        if (!page_) {
            page_ = std::make_unique<SettingsPage>(*db_, config_);
            QObject::connect(page_.get(), &SettingsPage::data_changed, [this] { ++data_changes; });
        }
        return *page_;
    }
    // Matches both the widget type and the object name, and builds the page if there is none yet.
    // A missing widget marks the test as failed but does not stop it, so the caller still receives
    // null.
    template <typename T>
    T* find(const char* name) {
        T* widget = page().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Clicks and lets the busy work, if any, run to its end.
    void click(const char* name) {
        // click() runs the connected slots before it returns, so a task they start is already
        // counted when the wait begins. The ASSERT on the next line leaves only this helper; the
        // calling test goes on after a timeout.
        find<QPushButton>(name)->click();
        ASSERT_TRUE(testing::wait_until([] { return BusyTask::running_count() == 0; }, 120000));
    }
    QString log_text() { return find<QPlainTextEdit>("SettingsLog")->toPlainText(); }
    // The iterator throws if the folder does not exist, so it has to be there even when no backup
    // was made. Its order is unspecified, which is harmless while tests expect no more than one
    // entry.
    std::vector<fs::path> backups() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(backups_dir())) found.push_back(entry.path());
        return found;
    }

    FarmConfig config_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<SettingsPage> page_;
    // The references below are aliases into this recorder: clearing messages clears its own list,
    // and assigning answers refills its own queue. It must stay declared above them, because
    // members are initialised in declaration order.
    testing::DialogAnswers recorder{QMessageBox::No};
    std::vector<dialogs::MessageRequest>& messages = recorder.messages;
    std::vector<dialogs::FileRequest>& files = recorder.files;
    std::vector<dialogs::TextRequest>& texts = recorder.texts;
    std::deque<bool>& answers = recorder.answers;
    std::deque<std::optional<QString>>& text_answers = recorder.text_answers;
    QString& file_answer = recorder.file_answer;
    // Number of data_changed signals since the test began. Clearing the recorded messages does not
    // reset it.
    int data_changes = 0;
};

TEST_F(SettingsPageTest, ShowsTheStoredSettingsAndTheProgramsName) {
    // Saved before the first page() call, so the values checked below come from storage as the
    // page opens.
    save_server_config("https://sync.example.org", "secret-api-key", "cHVibGljLWtleQ==");
    save_update_url("https://updates.example.org/version.json");
    QStringList groups;
    // findChildren searches the whole widget tree, so the comparison fixes the order of the groups
    // and also fails if an extra or nested group box appears.
    for (const QGroupBox* box : page().findChildren<QGroupBox*>()) groups << box->title();
    EXPECT_EQ(groups, (QStringList{"Интерфейс", "Резервные копии", "Облачный сервер и мобильное приложение",
                                   "Обновления", "О программе"}));
    EXPECT_EQ(find<QLineEdit>("ServerUrlEdit")->text(), "https://sync.example.org");
    EXPECT_EQ(find<QLineEdit>("ApiKeyEdit")->text(), "secret-api-key");
    // text() returns the real key whatever the echo mode, so the masking needs a check of its own.
    EXPECT_EQ(find<QLineEdit>("ApiKeyEdit")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(find<QLineEdit>("PublicKeyEdit")->text(), "cHVibGljLWtleQ==");
    EXPECT_EQ(find<QLineEdit>("UpdateUrlEdit")->text(), "https://updates.example.org/version.json");
    EXPECT_EQ(find<QLabel>("AboutTitle")->text(), "Korvella 305, версия 1.1.2");
    EXPECT_FALSE(find<QLabel>("ManagementQuote")->text().isEmpty());
    EXPECT_FALSE(find<QLabel>("AuthorCredit")->text().isEmpty());
    auto* log = find<QPlainTextEdit>("SettingsLog");
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->maximumHeight(), 120);
    EXPECT_TRUE(log->toPlainText().isEmpty());
}

TEST_F(SettingsPageTest, ApplyingTheCurrentLanguageStillSavesAndAnnouncesIt) {
    // With the file gone, load_config() can succeed later only if the click wrote the config
    // again, even though the language did not change.
    fs::remove(default_config_path());
    QStringList announced;
    QObject::connect(&page(), &SettingsPage::language_changed,
                     [&](const QString& code) { announced << code; });
    click("ApplyLanguageButton");
    EXPECT_EQ(announced, QStringList{"ru"});
    ASSERT_TRUE(load_config());
    EXPECT_EQ(load_config()->language, "ru");
}

TEST_F(SettingsPageTest, BackupAsksForPlaceAndPasswordTwiceAndRefusesWhatDoesNotMatch) {
    // The name has no extension, yet the file looked for below is copy.k305backup: the page is
    // expected to add the suffix.
    file_answer = QString::fromStdU16String((root() / "copy").u16string());
    struct Case {
        const char* what;
        std::vector<std::optional<QString>> passwords;
        dialogs::Kind kind;
        QString text;
    };
    // Each case breaks one rule. The first pair has 16 characters each, long enough, so only the
    // mismatch can stop it. The second pair matches but has 11 characters, one short of the
    // minimum of 12.
    const Case cases[] = {
        {"different passwords",
         {"пароль-длинный-1", "пароль-длинный-2"},
         dialogs::Kind::Warning,
         "Пароли не совпадают"},
        {"eleven characters",
         {"12345678901", "12345678901"},
         dialogs::Kind::Critical,
         "Пароль резервной копии должен содержать не менее 12 символов"},
    };
    for (const Case& c : cases) {
        messages.clear();
        texts.clear();
        // assign() replaces whatever an earlier case left in the queue, so both prompts take their
        // answers from the current case.
        text_answers.assign(c.passwords.begin(), c.passwords.end());
        click("BackupButton");
        ASSERT_EQ(texts.size(), 2u) << c.what;
        EXPECT_EQ(texts[0].title, "Защита резервной копии");
        EXPECT_EQ(texts[0].label, "Придумайте пароль (не менее 12 символов):");
        EXPECT_EQ(texts[1].label, "Повторите пароль:");
        EXPECT_TRUE(texts[0].password && texts[1].password);
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0].kind, c.kind) << c.what;
        EXPECT_EQ(messages[0].title, "Резервная копия");
        EXPECT_EQ(messages[0].text, c.text);
        EXPECT_FALSE(fs::exists(root() / "copy.k305backup")) << c.what;
    }
    // files is not cleared inside the loop, so the first entry is the save request from the first
    // case.
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(files[0].save);
    EXPECT_EQ(files[0].title, "Сохранить резервную копию");
    EXPECT_EQ(files[0].directory, "Korvella305_резервная_копия.k305backup");
    EXPECT_EQ(files[0].filter, "Резервная копия Korvella (*.k305backup)");

    // Cancelling the place or a password ends the action without a word.
    messages.clear();
    texts.clear();
    text_answers = {std::nullopt};
    click("BackupButton");
    file_answer.clear();
    click("BackupButton");
    // The one prompt belongs to the first click, where the first password was cancelled and no
    // repeat was asked. The second click had no place to save to and stopped before any prompt,
    // which shows that the place is asked for first.
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_TRUE(messages.empty());
}

// The steps build on one another: the copy written first is then used for a declined restore, one
// with a wrong password and one that succeeds.
TEST_F(SettingsPageTest, ABackupIsWrittenAndRestoredOnlyAfterConfirmation) {
    const QString password = "надёжный-пароль-2024";
    file_answer = QString::fromStdU16String((root() / "copy").u16string());
    text_answers = {password, password};
    click("BackupButton");
    const fs::path written = root() / "copy.k305backup";
    ASSERT_TRUE(fs::exists(written));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, dialogs::Kind::Information);
    EXPECT_EQ(messages[0].title, "Резервная копия");
    EXPECT_EQ(messages[0].text, "Зашифрованная резервная копия создана:\n" +
                                    QString::fromStdU16String(written.u16string()) +
                                    "\n\nСохраните пароль отдельно: без него восстановление невозможно.");

    // Declined: nothing replaced, no safety copy.
    messages.clear();
    file_answer = QString::fromStdU16String(written.u16string());
    text_answers = {password};
    answers = {false};
    click("RestoreButton");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, dialogs::Kind::Question);
    EXPECT_EQ(messages[0].title, "Восстановление");
    EXPECT_EQ(
        messages[0].text,
        "Текущая база будет заменена. Перед заменой автоматически создаётся страховая копия. Продолжить?");
    // The safety copy belongs to the confirmed path. An empty folder here also gives the count of
    // one at the end a known start.
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(data_changes, 0);
    EXPECT_FALSE(files.back().save);
    EXPECT_EQ(files.back().title, "Выберите резервную копию");
    // texts still holds the two prompts from making the backup, so the restore prompt is the last
    // entry.
    EXPECT_EQ(texts.back().title, "Восстановление");
    EXPECT_EQ(texts.back().label, "Введите пароль резервной копии:");

    // A wrong password is the restore's own error.
    messages.clear();
    text_answers = {QString("неверный-пароль-00")};
    answers = {true};
    click("RestoreButton");
    // The confirmation question is message 0 and the outcome message 1. The wrong password is
    // therefore reported after the user has agreed, and no data change is announced.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].kind, dialogs::Kind::Critical);
    EXPECT_EQ(messages[1].title, "Восстановление");
    EXPECT_EQ(messages[1].text, "Неверный пароль или резервная копия была изменена");
    EXPECT_EQ(data_changes, 0);

    messages.clear();
    text_answers = {password};
    answers = {true};
    click("RestoreButton");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].kind, dialogs::Kind::Information);
    EXPECT_EQ(messages[1].title, "Восстановление");
    ASSERT_EQ(backups().size(), 1u);
    // The line breaks on both sides require the path of the safety copy to stand on a line of its
    // own.
    EXPECT_TRUE(messages[1].text.contains("\n" + QString::fromStdU16String(backups()[0].u16string()) + "\n"));
    // Of the three attempts, only the successful one raises the signal.
    EXPECT_EQ(data_changes, 1);
}

TEST_F(SettingsPageTest, SavingTheServerStoresTheFieldsAsTypedAndAnEmptyAddressTurnsSyncOff) {
    find<QLineEdit>("ServerUrlEdit")->setText("  https://farm-sync.example.org/ ");
    find<QLineEdit>("ApiKeyEdit")->setText("new-api-key");
    find<QLineEdit>("UpdateUrlEdit")->setText("https://updates.example.org/v.json");
    click("SaveServerButton");
    EXPECT_EQ(server_config().url, "https://farm-sync.example.org");
    EXPECT_EQ(server_config().publishable_key, "new-api-key");
    EXPECT_EQ(update_url(), "https://updates.example.org/v.json");
    EXPECT_EQ(log_text(), "Настройки сервера сохранены.");

    // Clearing the address is a valid save, not an error: sync becomes unconfigured and no dialog
    // appears.
    find<QLineEdit>("ServerUrlEdit")->clear();
    click("SaveServerButton");
    EXPECT_EQ(server_config().url, "");
    EXPECT_FALSE(cloud_sync_configured());
    EXPECT_TRUE(messages.empty());
}

// The program has no server of its own: a fresh installation syncs nowhere until one is entered.
TEST_F(SettingsPageTest, SyncNowWithoutAServerSaysSoAndQueuesNothing) {
    EXPECT_EQ(find<QLineEdit>("ServerUrlEdit")->text(), "");
    EXPECT_EQ(find<QLineEdit>("PublicKeyEdit")->text(), "");
    click("SyncNowButton");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, dialogs::Kind::Critical);
    EXPECT_EQ(messages[0].text, "Облачная синхронизация не настроена");
    // COUNT(*) yields one row even for an empty table, so the result can be dereferenced. Zero
    // shows that the refusal came without leaving anything queued.
    EXPECT_EQ(db_->fetchone("SELECT COUNT(*) AS n FROM sync_outbox")->integer("n"), 0);
    EXPECT_EQ(data_changes, 0);
}

TEST_F(SettingsPageTest, SyncNowSavesTheServerThenReportsTheCommandsReceived) {
    testing::TestDeviceKey key;
    FakeServer server;
    nlohmann::json commands = nlohmann::json::array();
    for (const char* id : {"cmd-1", "cmd-2", "cmd-3"})
        commands.push_back({{"command_uuid", id},
                            {"command_type", "milk_daily"},
                            {"payload", {{"total_milk", 400}, {"realized", 400}, {"milking_cows", 30}}}});
    // The replies are used in turn: the first click gets 200 with three commands, the second gets
    // 503.
    server.script(FakeServer::SYNC_PATH,
                  {FakeResponse{200, nlohmann::json{{"ok", true}, {"commands", commands}}.dump()},
                   FakeResponse{503, "busy"}});
    find<QLineEdit>("ServerUrlEdit")->setText(QString::fromStdString(server.base_url()));
    find<QLineEdit>("ApiKeyEdit")->setText("farm-api-key");
    click("SyncNowButton");
    EXPECT_EQ(server_config().url, server.base_url());
    EXPECT_TRUE(messages.empty());
    // The whole log is compared, so the sync result must have replaced the line written by the
    // save that precedes it.
    EXPECT_EQ(log_text(), "Синхронизация выполнена. Команд получено: 3");
    EXPECT_EQ(data_changes, 1);

    // A failed exchange is reported; the log box keeps what the save said.
    click("SyncNowButton");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, dialogs::Kind::Critical);
    EXPECT_EQ(messages[0].title, "Синхронизация");
    EXPECT_FALSE(messages[0].text.isEmpty());
    // The second click saved the server again before its exchange failed, so that line has
    // replaced the earlier count of 3. data_changes stays at 1 because nothing was received.
    EXPECT_EQ(log_text(), "Настройки сервера сохранены.");
    EXPECT_EQ(data_changes, 1);
}

// Plain "protection" that counts its calls: each one would be a keyring request on a real system.
class CountingProtector : public platform::UserDataProtector {
  public:
    // The length is given because the prefix ends in a zero byte: nine letters plus that byte make
    // 10. Built from the bare literal, the view would stop at 9.
    std::string_view file_prefix() const override { return {"TESTCOUNT\0", 10}; }
    std::string protect(std::string_view plain) override {
        ++calls;
        return std::string(plain);
    }
    SecretBytes unprotect(std::string_view blob) override {
        ++calls;
        return SecretBytes(blob);
    }
    // Calls in both directions add to the same counter, so zero means that nothing was protected
    // or unprotected.
    int calls = 0;
};

// Scope guard around the process-wide protector: it is uninstalled even when a failed ASSERT
// leaves the test early, so later tests do not inherit it.
struct InstalledProtector {
    explicit InstalledProtector(std::shared_ptr<platform::UserDataProtector> p) {
        platform::set_user_data_protector(std::move(p));
    }
    ~InstalledProtector() { platform::set_user_data_protector(nullptr); }
};

TEST_F(SettingsPageTest, ShowsTheComputersKeyFingerprintOnceTheFirstSyncMadeTheKey) {
    // The test keeps its own shared pointer so that it can read the counter after handing the
    // protector over. It is installed before the page is built, so calls made while opening would
    // be counted too.
    const auto protector = std::make_shared<CountingProtector>();
    const InstalledProtector installed(protector);
    FakeServer server;
    server.serve(FakeServer::SYNC_PATH,
                 FakeResponse{403, R"({"ok":false,"error":"Компьютер ожидает подтверждения владельцем фермы"})"});
    auto* fingerprint = find<QLabel>("DeviceFingerprintLabel");
    EXPECT_EQ(fingerprint->text(), "");
    EXPECT_FALSE(fs::exists(default_device_key_path())) << "opening the page makes no key";
    EXPECT_EQ(protector->calls, 0) << "nor asks the keyring for anything";

    // The server refuses the waiting computer; the owner compares the fingerprint meanwhile.
    find<QLineEdit>("ServerUrlEdit")->setText(QString::fromStdString(server.base_url()));
    find<QLineEdit>("ApiKeyEdit")->setText("farm-connection-key");
    click("SyncNowButton");
    ASSERT_EQ(messages.size(), 1u);
    // The key file must exist although the server answered 403: the key is made for the attempt
    // and does not depend on being accepted.
    ASSERT_TRUE(fs::exists(default_device_key_path()));
    const QString expected = QString::fromStdString(device_key_fingerprint(device_public_key_b64()));
    EXPECT_EQ(expected.size(), 39);
    EXPECT_EQ(fingerprint->text(), expected);
    // This destroys the label that fingerprint points to, so from here on the label is looked up
    // again. The new page must show the value on opening, without another sync.
    page_.reset();
    EXPECT_EQ(find<QLabel>("DeviceFingerprintLabel")->text(), expected);

    // A key file that cannot be read shows nothing and stays as it is.
    testing::write_text(default_device_key_path(), "damaged");
    page_.reset();
    EXPECT_EQ(find<QLabel>("DeviceFingerprintLabel")->text(), "");
    EXPECT_EQ(read_text(default_device_key_path()), "damaged");
}

// Adds a fake update server and a publisher to the page fixture. Tests announce a version with
// publish() and then click the check button.
class SettingsUpdateTest : public SettingsPageTest {
  protected:
    void SetUp() override {
        SettingsPageTest::SetUp();
        // Stored before the page exists, so the page opens with the publisher's public key. The
        // sync address and API key stay blank, since the update checks here work without them.
        save_server_config("", "", publisher.public_key_b64());
        server.serve("/setup.exe", FakeResponse{200, installer, "application/octet-stream"});
    }
    // Serves a manifest with the hash of the installer as it is now, while the installer itself is
    // served separately, so a test can swap it afterwards. The address goes only into the edit
    // field; storing it is left to the click.
    void publish(const std::string& version) {
        const nlohmann::json payload{{"version", version},
                                     {"download_url", server.url("/setup.exe")},
                                     {"sha256", sha256_hex(installer)},
                                     {"published", true},
                                     {"notes", "Новые отчёты"}};
        server.serve("/version.json", FakeResponse{200, publisher.manifest(payload).dump()});
        find<QLineEdit>("UpdateUrlEdit")->setText(QString::fromStdString(server.url("/version.json")));
    }

    testing::UpdatePublisher publisher;
    FakeServer server;
    // The parentheses matter: with braces the two values would be taken as a list of characters
    // instead of a length and a fill.
    std::string installer = std::string(200000, 'i');
};

TEST_F(SettingsUpdateTest, AnEmptyAddressIsStoredAndReported) {
    // A non-empty address is stored first, so the empty one read back proves that the click saved
    // the field before reporting the error.
    save_update_url("https://updates.example.org/v.json");
    find<QLineEdit>("UpdateUrlEdit")->clear();
    click("CheckUpdatesButton");
    EXPECT_EQ(update_url(), "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, dialogs::Kind::Critical);
    EXPECT_EQ(messages[0].title, "Обновление");
    EXPECT_EQ(messages[0].text, "Адрес файла со сведениями об обновлении не настроен");
}

TEST_F(SettingsUpdateTest, NoNewerVersionIsSaidSo) {
    // The same version as in the About title: an equal version must not count as newer.
    publish("1.1.2");
    click("CheckUpdatesButton");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, dialogs::Kind::Information);
    EXPECT_EQ(messages[0].text, "Установлена актуальная версия.");
    EXPECT_EQ(update_url(), server.url("/version.json"));
}

TEST_F(SettingsUpdateTest, ANewerVersionIsDownloadedAndStartedOnlyWhenTheUserAgrees) {
    // The leading v must not upset the comparison, and it is kept as written in the question and
    // in the file name.
    publish("v2.0");
    answers = {false};
    click("CheckUpdatesButton");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, dialogs::Kind::Question);
    EXPECT_EQ(messages[0].title, "Обновление");
    EXPECT_EQ(messages[0].text, "Доступна версия v2.0. Скачать и проверить установщик?\n\nНовые отчёты");
    // After a refusal the installer has not been requested at all, so the download waits for the
    // answer.
    EXPECT_EQ(server.hits("/setup.exe"), 0);

    messages.clear();
    // Two separate consents: the first allows the download, the second the start of the checked
    // installer.
    answers = {true, true};
    click("CheckUpdatesButton");
    const fs::path path = updates_dir() / "Korvella305_Setup_v2.0.exe";
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 200000-byte strings.
    EXPECT_TRUE(read_text(path) == installer);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].kind, dialogs::Kind::Question);
    EXPECT_EQ(messages[1].text,
              "Установщик проверен:\n" + QString::fromStdU16String(path.u16string()) + "\n\nЗапустить?");
    // Agreeing to the start leads to this error, whose expected text is the one for systems other
    // than Windows.
    EXPECT_EQ(messages[2].kind, dialogs::Kind::Critical);
    EXPECT_EQ(messages[2].title, "Обновление");
    EXPECT_EQ(messages[2].text, "Автоматический запуск установщика доступен только в Windows");
}

TEST_F(SettingsUpdateTest, ADownloadThatFailsItsChecksumIsReported) {
    publish("2.0");
    // Replaces the file after publish(), so the manifest still holds the hash of the original
    // 200000 bytes while 200008 are served.
    server.serve("/setup.exe", FakeResponse{200, installer + "tampered", "application/octet-stream"});
    answers = {true};
    click("CheckUpdatesButton");
    // The download question and the error, with no offer to start the installer in between.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].kind, dialogs::Kind::Critical);
    EXPECT_EQ(messages[1].text, "Контрольная сумма загруженного установщика не совпадает");
    // The rejected download must leave nothing behind. is_empty() throws for a missing path, so
    // the folder itself has to exist.
    EXPECT_TRUE(fs::is_empty(updates_dir()));
}

}  // namespace
}  // namespace korvella
