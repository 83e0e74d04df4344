/*
 * Checks what a program start does with the traces of an interrupted restore, with leftover
 * temporary files and with the scratch folders of backups. The restore tests build the state on
 * disk by hand: SetUp writes the old files, stage() moves them to a chosen stopping point, and
 * write_journal() records whether to go forward or back. Then recover_interrupted_writes() runs,
 * and the tests compare file contents and folder listings. Further tests run a real backup and
 * restore to see that they leave nothing behind.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "core/config.h"
#include "core/paths.h"
#include "data/database.h"
#include "platform/process_state.h"
#include "services/services_backup.h"
#include "services/startup_recovery.h"
#include "support/temp_root.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Every file name under `folder`, recursively, relative to it.
std::vector<std::string> files_under(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).generic_string());
    // Directory iteration has no fixed order, so the names are sorted; lists compared with this
    // result must be in sorted order too. Empty folders do not appear, as only regular files are
    // collected.
    std::sort(names.begin(), names.end());
    return names;
}

class InterruptedRestoreTest : public testing::DataRootTest {
  protected:
    // Tests also call this between cases to start from the old files again. That matters for
    // stage(), whose hard link cannot be created while one of the same name exists.
    void SetUp() override {
        DataRootTest::SetUp();
        ensure_directories();
        // Plain text stands in for both files, since these tests follow which content ends up
        // under which name and never open the database.
        write_text(db(), "old database");
        write_text(config(), "old farm.json");
    }
    fs::path db() const { return default_database_path(); }
    fs::path config() const { return default_config_path(); }
    // Named as a restore names them, each with a backup stamp of its own.
    fs::path staged_db() const { return database_dir() / ".korvella305.db.20240301_100000_000001.tmp"; }
    fs::path previous_db() const { return database_dir() / ".korvella305.db.20240301_100000_000002.old"; }
    fs::path staged_config() const { return config_dir() / ".farm.json.20240301_100000_000003.tmp"; }
    fs::path journal() const { return database_dir() / "korvella305.db.restore.json"; }

    // The files as a restore leaves them when it stops after staging both new files and linking
    // the old database, having renamed the first `renamed` of the two into place.
    void stage(int renamed) {
        // The link gives the old database a second name before anything is renamed. When the new
        // file later takes over db(), the old content survives under previous_db(), and that is
        // what a rollback needs.
        fs::create_hard_link(db(), previous_db());
        write_text(staged_db(), "new database");
        write_text(staged_config(), "new farm.json");
        // With 0 both live files are old, with 1 the database is new while farm.json is old, and
        // with 2 both are new. Each rename also uses up its staged file.
        if (renamed >= 1) fs::rename(staged_db(), db());
        if (renamed >= 2) fs::rename(staged_config(), config());
    }
    // The staged and previous files are recorded as bare names, while the config is a full path.
    // The refusal cases below each start from this valid content.
    nlohmann::json journal_content(const std::string& direction) const {
        return {{"direction", direction},
                {"staged_database", staged_db().filename().string()},
                {"previous_database", previous_db().filename().string()},
                {"config", config().string()},
                {"staged_config", staged_config().filename().string()}};
    }
    void write_journal(const std::string& direction) {
        write_text(journal(), journal_content(direction).dump());
    }
    void expect_state(const std::string& which) const {
        EXPECT_EQ(read_text(db()), which + " database");
        EXPECT_EQ(read_text(config()), which + " farm.json");
        // Comparing the full listing also proves that the journal, the staged files and the link
        // to the old database are gone.
        EXPECT_EQ(files_under(root()),
                  (std::vector<std::string>{"config/farm.json", "database/korvella305.db"}));
    }
};

TEST_F(InterruptedRestoreTest, AStartFinishesACommittedRestoreWhereverItStopped) {
    // Covers a stop before the first rename, between the two and after both; each must end in the
    // same new state.
    for (int renamed = 0; renamed <= 2; ++renamed) {
        SCOPED_TRACE(renamed);
        SetUp();
        stage(renamed);
        write_journal("forward");
        // The returned optional holds a notice for the user; it is empty when recovery went
        // through and there is nothing to report.
        EXPECT_FALSE(recover_interrupted_writes());
        expect_state("new");
    }
}

TEST_F(InterruptedRestoreTest, AStartUndoesARestoreThatWasBeingRolledBack) {
    // The database is already new and farm.json still old. Going back must restore "old database"
    // from its link and drop the staged farm.json.
    stage(1);
    write_journal("back");
    EXPECT_FALSE(recover_interrupted_writes());
    expect_state("old");
}

TEST_F(InterruptedRestoreTest, ARestoreThatCannotBeFinishedIsReportedInRussianAndKeepsItsJournal) {
    stage(1);
    write_journal("forward");
    fs::remove(config());
    // A file cannot be renamed over a folder that has content, so the one step still to do is
    // bound to fail.
    fs::create_directories(config() / "in-the-way");  // farm.json cannot be replaced
    try {
        recover_interrupted_writes();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(
            "Не удалось завершить прерванное восстановление из резервной копии: "))
            << e.what();
    }
    // The journal and the staged farm.json must both survive the failure, because without either
    // of them a later start could not finish the restore.
    EXPECT_TRUE(fs::exists(journal()));
    EXPECT_TRUE(fs::exists(staged_config()));
}

TEST_F(InterruptedRestoreTest, StagedFilesWithoutAJournalAreDroppedAndTheOldDataStays) {
    // No journal means the restore was not committed, so the staged files are mere leftovers, even
    // though both are complete.
    stage(0);
    recover_interrupted_writes();
    expect_state("old");
}

// A journal is followed only when it is exactly one that a restore writes: anything else, planted
// or damaged, could rename over or delete whatever it names.
TEST_F(InterruptedRestoreTest, AJournalThatARestoreDidNotWriteIsKeptAsideAndNothingElseChanges) {
    // Each change spoils an otherwise valid journal, so a refusal can be traced to that change.
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
    };
    // This path lies inside the data root but is not farm.json, so being within the root must not
    // be enough for a journal to be followed.
    const std::string other_root_file = (root() / "identity" / "server.json").string();
    const std::vector<Case> cases = {
        {"the database as the file to keep", [](auto& j) { j["previous_database"] = "korvella305.db"; }},
        {"the database as the staged file", [](auto& j) { j["staged_database"] = "korvella305.db"; }},
        {"a path out of the folder", [](auto& j) { j["staged_database"] = "../config/farm.json"; }},
        {"an absolute staged name", [](auto& j) { j["staged_config"] = "/etc/passwd"; }},
        {"a name without a stamp", [](auto& j) { j["previous_database"] = ".korvella305.db.1.old"; }},
        {"a staged file of another kind",
         [](auto& j) { j["staged_database"] = ".korvella305.db.20240301_100000_000001.old"; }},
        {"another file as farm.json",
         [&](auto& j) {
             j["config"] = other_root_file;
             // The staged name is changed to suit the other file, so the two agree and the wrong
             // target itself has to be noticed.
             j["staged_config"] = ".server.json.20240301_100000_000003.tmp";
         }},
        {"farm.json without its staged file", [](auto& j) { j["staged_config"] = ""; }},
        {"an unknown direction", [](auto& j) { j["direction"] = "sideways"; }},
        {"a key more", [](auto& j) { j["remove"] = "korvella305.db"; }},
        {"a name that is not text", [](auto& j) { j["staged_database"] = 7; }},
    };
    // The path the journal was moved to.
    const auto expect_refused = [this]() -> fs::path {
        const std::optional<std::string> notice = recover_interrupted_writes();
        // ASSERT macros need a function returning void, so this lambda records the failure and
        // returns an empty path by hand.
        if (!notice) {
            ADD_FAILURE() << "the journal was followed";
            return {};
        }
        EXPECT_TRUE(
            notice->starts_with("Файл прерванного восстановления создан не этой программой и не "
                                "выполнен, база данных и farm.json не изменены. Файл отложен как "))
            << *notice;
        EXPECT_EQ(read_text(db()), "old database");
        EXPECT_EQ(read_text(config()), "old farm.json");
        EXPECT_FALSE(fs::exists(journal()));
        // The notice ends with the new file name, which has no spaces, so the text after the last
        // space is that name. The pattern below would reject anything else picked up here.
        const std::string aside = notice->substr(notice->rfind(' ') + 1);
        EXPECT_TRUE(std::regex_match(
            aside, std::regex(R"(korvella305\.db\.restore\.json\.\d{8}_\d{6}_\d{6}\.refused)")))
            << aside;
        return database_dir() / aside;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        stage(0);
        nlohmann::json content = journal_content("forward");
        c.change(content);
        write_text(journal(), content.dump());
        const fs::path aside = expect_refused();
        // The journal must be moved aside byte for byte, so its content can still be examined.
        EXPECT_EQ(read_text(aside), content.dump()) << "kept as it was";
        EXPECT_FALSE(fs::exists(staged_db())) << "the staged leftovers go as without a journal";
    }
    // Three contents that fail before any key can be compared: broken JSON, valid JSON that is not
    // an object, and an empty file.
    for (const std::string& bytes : {std::string("{broken"), std::string("[1, 2]"), std::string()}) {
        SCOPED_TRACE(bytes);
        SetUp();
        write_text(journal(), bytes);
        EXPECT_EQ(read_text(expect_refused()), bytes);
    }
    {
        SCOPED_TRACE("a journal as a restore writes it, padded past any size a restore writes");
        SetUp();
        stage(0);
        // Spaces after a JSON value are still valid JSON, so the 65,536 added here leave size as
        // the only reason to refuse.
        const std::string padded = journal_content("forward").dump() + std::string(64 * 1024, ' ');
        write_text(journal(), padded);
        EXPECT_EQ(read_text(expect_refused()), padded);
    }
    SetUp();
    // Something other than a file may stand at the journal's path; a folder there must be moved
    // aside in the same way.
    fs::create_directories(journal());
    EXPECT_TRUE(fs::is_directory(expect_refused()));
}

class CompletedRestoreTest : public testing::DataRootTest {};

TEST_F(CompletedRestoreTest, LeavesNoJournalOrStagedFile) {
    // The temporary Database is destroyed at the end of the statement, so this test has no such
    // object of its own alive during the backup and restore.
    Database{}.set_setting("marker", "in backup");
    const FarmConfig farm{"ru", "Ферма", "Иван", "farm-1", "device-1", true};
    save_config(farm);
    const fs::path backup = create_backup(std::nullopt, "correct horse battery");
    // Changes the value after the backup, so reading "in backup" later can only mean that the
    // restore brought it back.
    Database{}.set_setting("marker", "after backup");
    restore_backup(backup, "correct horse battery");

    EXPECT_EQ(Database{}.get_setting("marker"), "in backup");
    EXPECT_EQ(load_config()->farm_name, "Ферма");
    // The staged and previous files of a restore have names starting with a dot. The journal does
    // not, so it is checked separately below.
    for (const fs::path& folder : {database_dir(), config_dir()})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    EXPECT_FALSE(fs::exists(database_dir() / "korvella305.db.restore.json"));
}

TEST(LeftoverFilesTest, StartRemovesTemporarySiblingsAndKeepsEverythingElse) {
    testing::TempDir temp;
    override_data_root(temp.path());
    ensure_directories();
    // Kept in sorted order because it is compared directly with files_under(). The "-journal" file
    // is SQLite's own rollback record, needed to recover after a crash, and photos/cow.tmp shows
    // that the ending alone does not condemn a file in every folder.
    const std::vector<std::string> kept = {"backups/Korvella305_backup_1.k305backup",
                                           "config/farm.json",
                                           "database/korvella305.db",
                                           "database/korvella305.db-journal",
                                           "identity/server.json",
                                           "photos/cow.tmp",
                                           "reports/report.pdf"};
    const std::vector<std::string> removed = {"backups/BEFORE_RESTORE_1.k305backup.k305backup.part",
                                              "config/farm.json.tmp",
                                              "config/updates.tmp",
                                              "database/.korvella305.db.1.old",
                                              "database/.korvella305.db.1.tmp",
                                              "database/.korvella305.db.1.tmp-journal",
                                              "identity/device_identity.dpapi.tmp",
                                              "identity/server.json.tmp",
                                              "reports/report.pdf.tmp",
                                              "updates/Korvella305_Setup_2.0.0.exe.ab12.part"};
    for (const auto& name : kept) write_text(temp.path() / name, "x");
    for (const auto& name : removed) write_text(temp.path() / name, "x");
    remove_leftover_temp_files();
    EXPECT_EQ(files_under(temp.path()), kept);
}

// Points the system temporary folder at a folder of the test while it lives.
class TempFolderOverride {
  public:
    explicit TempFolderOverride(const fs::path& folder) {
        // The value is copied into a string at once, since a later setenv may invalidate the
        // pointer that getenv returned.
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    // An empty optional means the variable was not set before, so it is removed again rather than
    // left as an empty value.
    ~TempFolderOverride() { old_ ? setenv("TMPDIR", old_->c_str(), 1) : unsetenv("TMPDIR"); }

  private:
    std::optional<std::string> old_;
};

TEST(BackupScratchTest, OnlyTheScratchFoldersOfEndedProcessesAreRemoved) {
    testing::TempDir temp;
    const TempFolderOverride tmp(temp.path());
    // Yields the id of a process that has surely ended. The child leaves through _exit so that it
    // runs none of the test program's exit handlers, and waitpid reaps it, as an unreaped child
    // would still hold its id and could pass for a running process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    // The process id sits between the prefix and a suffix. This process is running, so its folder
    // must stay, while the child's must go.
    const std::string own = "korvella305-backup-" + std::to_string(platform::current_process_id()) + "-ab";
    const std::string ended = "korvella305-backup-" + std::to_string(child) + "-cd";
    // The third name has the prefix but no id followed by a dash, and the last has no prefix at
    // all, so neither can be tied to an ended process and both must stay.
    for (const std::string& name :
         {own, ended, std::string("korvella305-backup-0123456789abcdef"), std::string("other-folder")})
        write_text(temp.path() / name / "korvella305.db", "snapshot");
    remove_stale_backup_scratch();

    EXPECT_TRUE(fs::exists(temp.path() / own));
    EXPECT_FALSE(fs::exists(temp.path() / ended));
    EXPECT_TRUE(fs::exists(temp.path() / "korvella305-backup-0123456789abcdef"));
    EXPECT_TRUE(fs::exists(temp.path() / "other-folder"));
}

TEST(BackupScratchTest, ABackupLeavesNoScratchFolder) {
    testing::TempDir temp;
    const TempFolderOverride tmp(temp.path() / "tmp");
    // The temporary folder and the data root are separate siblings, so anything found in "tmp"
    // after the backup is scratch that was not removed.
    fs::create_directories(temp.path() / "tmp");
    override_data_root(temp.path() / "root");
    Database{};
    create_backup(std::nullopt, "correct horse battery");
    EXPECT_TRUE(fs::is_empty(temp.path() / "tmp"));
}

}  // namespace
}  // namespace korvella
