/*
 * Runs the whole application start in-process against a temporary data root and checks its exit
 * code, message boxes, log and files. A test first lays out farm.json, the database or a restore
 * journal, then queues a timer, because run_application() blocks until a dialog is answered or the
 * event loop is told to quit. DialogAnswers records message boxes in place of a user, and
 * messages_ is the view of that record the tests read. Exit code 1 stands for a fatal start. A
 * cancelled first run and a refused journal both end with 0.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "core/config.h"
#include "core/logging_setup.h"
#include "core/phrase_table.h"
#include "data/database.h"
#include "data/schema.h"
#include "support/dialog_answers.h"
#include "support/temp_root.h"
#include "ui/common/dialogs.h"
#include "ui/common/runtime_translate.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class StartupTest : public testing::DataRootTest {
  protected:
    void SetUp() override {
        // The base class prepares the data root first, since the log is expected beneath it.
        DataRootTest::SetUp();
        configure_logging();
    }
    void TearDown() override { reset_logging(); }
    std::string log_text() const { return read_text(root() / "logs" / "korvella305.log"); }
    fs::path config_file() const { return root() / "config" / "farm.json"; }
    fs::path db_file() const { return root() / "database" / "korvella305.db"; }

    // Answers the next modal window or quits the event loop once the main window shows.
    static void close_soon(bool accept_dialog) {
        // Must be called before run_application(). The zero timer fires in whichever event loop
        // runs first: that of a modal dialog if one is open, otherwise the main one.
        QTimer::singleShot(0, [accept_dialog] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                accept_dialog ? dialog->accept() : dialog->reject();
                return;
            }
            QApplication::quit();
        });
    }

    // Has to stay declared before messages_: members are initialised in declaration order, and the
    // reference binds to a field of this object.
    testing::DialogAnswers answers_;
    std::vector<dialogs::MessageRequest>& messages_ = answers_.messages;
};

TEST_F(StartupTest, InvalidConfigIsFatalAndLeftUntouched) {
    write_text(config_file(), "{broken");
    EXPECT_EQ(run_application(*qApp), 1);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].kind, dialogs::Kind::Critical);
    // The failure comes before there is a window that could own the box.
    EXPECT_EQ(messages_[0].parent, nullptr);
    EXPECT_EQ(messages_[0].title, "Korvella 305");
    EXPECT_TRUE(messages_[0].text.startsWith("Критическая ошибка:\n"));
    EXPECT_EQ(read_text(config_file()), "{broken");
    EXPECT_NE(log_text().find(" | ERROR | root | Fatal application error"), std::string::npos);
    // The configuration is judged before the database is opened, so a refused start leaves no new
    // database behind.
    EXPECT_FALSE(fs::exists(db_file()));
}

// A farm.json the start must refuse quickly with a Russian box: a folder used to end in
// "std::bad_alloc", a FIFO hung the start, a NUL byte hid the junk after the object. Without a
// farm's language the box is shown in the default one, whole.
TEST_F(StartupTest, UnreadableConfigIsFatalWithARussianMessage) {
    struct Case {
        const char* name;
        // A std::function, because one case captures the valid text while the others capture
        // nothing. It returns void, as ASSERT_EQ requires, and a failed assertion inside it leaves
        // only the lambda, not the test.
        std::function<void(const fs::path&)> make;
        std::string message;
        std::string uz_cyrl;
    };
    // Complete and valid by itself, so in the case that uses it the bytes after the closing brace
    // are the only reason to refuse.
    const std::string valid = R"({"language": "ru", "farm_name": "Ф", "responsible_name": "И",
        "farm_uid": "u", "device_id": "d"})";
    const std::string not_a_file = ": это папка или устройство, а не файл";
    const std::string unreadable_uz = "Жиддий хато:\nФайлни ўқиб бўлмади " + config_file().string() +
                                      ": бу файл эмас, балки жилд ёки қурилма";
    // The length 5 in the junk case counts the NUL and the four letters; without it the string
    // would end at the NUL and the file would be valid. The deep case holds 200,000 opening
    // brackets against a limit of 64, enough to exhaust the stack of a parser that recursed
    // without a limit.
    const Case cases[] = {
        {"folder", [](const fs::path& f) { fs::create_directories(f); },
         "Не удалось прочитать файл " + config_file().string() + not_a_file, unreadable_uz},
        {"FIFO", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); },
         "Не удалось прочитать файл " + config_file().string() + not_a_file, unreadable_uz},
        {"NUL and junk after the object",
         [&](const fs::path& f) { write_text(f, valid + std::string("\0junk", 5)); },
         "Файл farm.json повреждён: неверный JSON",
         "Жиддий хато:\nfarm.json файли шикастланган: нотўғри JSON"},
        {"200,000 deep",
         [](const fs::path& f) { write_text(f, std::string(200'000, '[') + std::string(200'000, ']')); },
         "Файл farm.json повреждён: вложенность JSON глубже 64 уровней",
         "Жиддий хато:\nfarm.json файли шикастланган: JSON ичма-ичлиги 64 даражадан чуқур"},
    };
    // The fatal path must leave this language in place, since no farm language could be read. The
    // loop checks that after each run.
    set_runtime_language("uz_cyrl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a folder or a FIFO under this very name, so whatever is
        // there goes first. The parent folder must then exist before the case makes its own entry.
        fs::remove_all(config_file());
        fs::create_directories(config_file().parent_path());
        c.make(config_file());
        // The recorder lives for the whole test, so without clearing it the second case would
        // count two boxes.
        messages_.clear();
        EXPECT_EQ(run_application(*qApp), 1);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, "Критическая ошибка:\n" + QString::fromStdString(c.message));
        EXPECT_EQ(runtime_language(), "uz_cyrl");
        // The box is requested in Russian and translated separately. For the folder and the FIFO
        // this also shows that the file path inside the sentence survives translation.
        EXPECT_EQ(translate_text(runtime_language(), messages_[0].text.toStdString()), c.uz_cyrl);
        EXPECT_FALSE(fs::exists(db_file()));
    }
}

TEST_F(StartupTest, NewerDatabaseIsFatalAndLeftByteForByte) {
    create_config("ru", "Ферма", "Иван");
    {
        fs::create_directories(db_file().parent_path());
        // The braces end the connection before the file is read below, so the saved bytes are the
        // finished state and nothing holds the file during the start.
        Connection c(db_file());
        c.execute_script(schema::BASE_SCRIPT);
        // One above the version this program supports, which gives the "4 > 3" in the expected
        // message.
        c.execute("INSERT INTO meta(key, value) VALUES ('schema_version', '4')");
    }
    const std::string before = read_text(db_file());
    // The box is translated as it is shown: the farm's language must be set by then.
    set_runtime_language("uz_cyrl");
    std::string language_shown;
    // The language is sampled at the moment of the box. Reading it after the run would not show
    // whether it was set in time.
    answers_.on_message = [&](const dialogs::MessageRequest&) { language_shown = runtime_language(); };
    EXPECT_EQ(run_application(*qApp), 1);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "Критическая ошибка:\nБаза создана более новой версией Korvella 305: 4 > 3");
    EXPECT_EQ(language_shown, "ru");
    // Comparing the whole content catches any write, even one that leaves the schema version
    // alone.
    EXPECT_EQ(read_text(db_file()), before);
}

TEST_F(StartupTest, CancelledFirstRunEndsWithoutDatabase) {
    // Rejects the first-run dialog. Cancelling is a normal way out, so the exit code is 0 and no
    // box appears.
    close_soon(false);
    EXPECT_EQ(run_application(*qApp), 0);
    EXPECT_FALSE(fs::exists(config_file()));
    EXPECT_FALSE(fs::exists(db_file()));
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(fs::exists(root() / "logs" / "korvella305.log"));
    EXPECT_EQ(log_text().find("First run configured"), std::string::npos);
}

TEST_F(StartupTest, CompletedFirstRunLogsOnceAndOpensTheWindowInTheChosenLanguage) {
    QString title_seen;
    // Fires inside the first-run dialog's own event loop, while run_application() is still waiting
    // for the answer.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* language = dialog->findChild<QComboBox*>();
        // The entry is found by its stored language code, so neither the order of the list nor the
        // displayed names matter.
        language->setCurrentIndex(language->findData(QStringLiteral("ky")));
        const auto edits = dialog->findChildren<QLineEdit*>();
        // The fields are addressed by position: the first becomes the farm name, which the window
        // title later shows. The count guards against a new field shifting them.
        ASSERT_EQ(edits.size(), 2);
        edits[0]->setText(QStringLiteral("Ферма"));
        edits[1]->setText(QStringLiteral("Асан"));
        dialog->findChild<QPushButton*>()->click();
    });
    // Waits for the main window itself, however long the first start takes.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(w) && w->isVisible()) {
                // The title is copied before quitting, because the window need not outlive
                // run_application(). Stopping the timer keeps a further tick from repeating this.
                title_seen = w->windowTitle();
                poll.stop();
                QApplication::quit();
            }
    });
    poll.start(20);
    EXPECT_EQ(run_application(*qApp), 0);
    EXPECT_EQ(load_config()->language, "ky");
    EXPECT_TRUE(fs::exists(db_file()));
    EXPECT_EQ(title_seen, "Korvella 305 v1.1.2 — Ферма");
    EXPECT_EQ(qApp->property("korvella_language").toString(), "ky");
    const std::string log = log_text();
    // The farm_uid is not known beforehand, so the expected line is built from the saved
    // configuration.
    const std::string line = "First run configured: farm_uid=" + load_config()->farm_uid + " language=ky";
    EXPECT_NE(log.find(line), std::string::npos);
    // The first and the last occurrence are at the same position only if there is a single one.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "logged exactly once";
}

TEST_F(StartupTest, AStartFinishesARestoreKilledBetweenTheDatabaseAndFarmJson) {
    create_config("kk", "Старая ферма", "Иван");
    // A copy of the saved configuration, so the staged file differs from the current one in the
    // farm name alone.
    FarmConfig restored = *load_config();
    restored.farm_name = "Восстановленная ферма";
    const fs::path staged_config = root() / "config" / ".farm.json.20240301_100000_000003.tmp";
    save_config(restored, staged_config);
    // The temporary Database is gone at the end of the statement, before the start opens the file
    // itself.
    Database{}.set_setting("marker", "restored");  // the new database is already in place
    const fs::path journal = root() / "database" / "korvella305.db.restore.json";
    // Neither the staged nor the previous database named here exists on disk, so moving farm.json
    // into place is the step still open. The databases and the staged file are given by bare name,
    // the target configuration by its full path.
    write_text(journal, nlohmann::json{{"direction", "forward"},
                                       {"staged_database", ".korvella305.db.20240301_100000_000001.tmp"},
                                       {"previous_database", ".korvella305.db.20240301_100000_000002.old"},
                                       {"config", config_file().string()},
                                       {"staged_config", staged_config.filename().string()}}
                            .dump());
    close_soon(true);
    EXPECT_EQ(run_application(*qApp), 0);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(load_config()->farm_name, "Восстановленная ферма");
    EXPECT_EQ(Database{}.get_setting("marker"), "restored");
    // Both leftovers must go: a journal that stayed would set off the recovery again at the next
    // start.
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(staged_config));
}

TEST_F(StartupTest, APlantedRestoreJournalIsRefusedInTheFarmsLanguageAndTheHerdStays) {
    create_config("tg", "Ферма", "Иван");
    {
        // Scoped so that the three animals are stored and the database is closed before the start
        // looks at the journal.
        const Database db;
        for (const char* tag : {"1", "2", "3"})
            db.execute(
                "INSERT INTO animals(tag, animal_type, sex, created_at, updated_at) "
                "VALUES (?, 'cow', 'female', '2024-01-01 00:00:00', '2024-01-01 00:00:00')",
                {tag});
    }
    // Followed, it would delete the database as "the previous file" and start an empty one.
    write_text(root() / "database" / "korvella305.db.restore.json",
               nlohmann::json{{"direction", "forward"},
                              {"staged_database", ".korvella305.db.20240301_100000_000001.tmp"},
                              {"previous_database", "korvella305.db"},
                              {"config", config_file().string()},
                              {"staged_config", ".farm.json.20240301_100000_000003.tmp"}}
                   .dump());
    QString language_of_the_box;
    // Records the application property while the box is up, which proves that the farm's language
    // was applied before the journal was refused.
    answers_.on_message = [&](const dialogs::MessageRequest&) {
        language_of_the_box = qApp->property("korvella_language").toString();
    };
    close_soon(true);
    // Unlike a bad farm.json, a refused journal gives a warning and the start carries on, so the
    // result is 0.
    EXPECT_EQ(run_application(*qApp), 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].kind, dialogs::Kind::Warning);
    EXPECT_TRUE(messages_[0].text.startsWith("Файл прерванного восстановления создан не этой программой"))
        << messages_[0].text.toStdString();
    EXPECT_EQ(language_of_the_box, "tg");
    // Counting the rows tells the original database from an empty one created in its place, which
    // mere existence of the file would not.
    EXPECT_EQ(Database{}.fetchone("SELECT COUNT(*) AS n FROM animals")->integer("n"), 3);
}

TEST_F(StartupTest, ConfiguredStartOpensDatabaseAndWindow) {
    create_config("kk", "Ферма", "Иван");
    close_soon(true);
    EXPECT_EQ(run_application(*qApp), 0);
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(fs::exists(db_file()));
    EXPECT_EQ(qApp->property("korvella_language").toString(), "kk");
}

// Throws from event() on QEvent::User, so the exception leaves a handler in the middle of event
// delivery. Other events go on to QObject.
class Thrower : public QObject {
  public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("обработчик упал");
        return QObject::event(e);
    }
};

TEST_F(StartupTest, ExceptionInEventHandlerIsLoggedAndLoopGoesOn) {
    Thrower thrower;
    // Posting only queues the event, and Qt takes ownership of it. The throw therefore happens in
    // the loop below, not here.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    bool slot_failed_then_loop_continued = false;
    // A second route into the same handling: this exception comes from a timer's callback instead
    // of an overridden event().
    QTimer::singleShot(0, [] { throw std::logic_error("слот упал"); });
    // Due after the zero timer, and set only if events are still dispatched by then.
    QTimer::singleShot(5, [&] { slot_failed_then_loop_continued = true; });
    // Gives up after 30 seconds, so a loop that stopped delivering timers fails the test instead
    // of hanging it.
    QDeadlineTimer deadline(30000);
    while (!slot_failed_then_loop_continued && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(slot_failed_then_loop_continued);
    const std::string log = log_text();
    EXPECT_NE(log.find("обработчик упал"), std::string::npos);
    EXPECT_NE(log.find("слот упал"), std::string::npos);
}

}  // namespace
}  // namespace korvella
