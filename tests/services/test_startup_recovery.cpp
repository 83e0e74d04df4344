/*
 * Covers what a start does about work that an earlier run left unfinished: completing or undoing a
 * restore, deleting temporary files and removing the scratch folders of backups. The restore tests
 * build the state of an interrupted restore by hand, with staged files, a link to the old database
 * and a JSON journal, and then run recover_interrupted_writes. The journal decides the outcome:
 * "forward" brings in the new files, "back" the old ones, and without it the staged files are
 * discarded. Other tests run a real backup or restore and look for remains.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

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
    // Folders themselves are not listed, so an empty one goes unnoticed. Iteration order is
    // unspecified, hence the sort before any comparison.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

class InterruptedRestoreTest : public testing::DataRootTest {
  protected:
    // Leaves the old database and the old farm.json in place, the state a restore starts from. One
    // test calls it again for each of its rounds.
    void SetUp() override {
        DataRootTest::SetUp();
        ensure_directories();
        write_text(db(), "old database");
        write_text(config(), "old farm.json");
    }
    fs::path db() const { return default_database_path(); }
    fs::path config() const { return default_config_path(); }
    fs::path staged_db() const { return database_dir() / ".korvella305.db.1.tmp"; }
    fs::path previous_db() const { return database_dir() / ".korvella305.db.1.old"; }
    fs::path staged_config() const { return config_dir() / ".farm.json.1.tmp"; }
    fs::path journal() const { return database_dir() / "korvella305.db.restore.json"; }

    // The files as a restore leaves them when it stops after staging both new files and linking
    // the old database, having renamed the first `renamed` of the two into place.
    void stage(int renamed) {
        // A hard link is a second name for the same file, so when a rename later puts the new
        // database at db(), the old content stays reachable under previous_db().
        fs::create_hard_link(db(), previous_db());
        write_text(staged_db(), "new database");
        write_text(staged_config(), "new farm.json");
        // The database is moved before the configuration: 0 leaves both staged, 1 gives a new
        // database with an old farm.json, and 2 has both in place.
        if (renamed >= 1) fs::rename(staged_db(), db());
        if (renamed >= 2) fs::rename(staged_config(), config());
    }
    void write_journal(const std::string& direction) {
        write_text(journal(), nlohmann::json{{"direction", direction},
                                             {"staged_database", staged_db().filename().string()},
                                             {"previous_database", previous_db().filename().string()},
                                             {"config", config().string()},
                                             {"staged_config", staged_config().filename().string()}}
                                  .dump());
    }
    void expect_state(const std::string& which) const {
        EXPECT_EQ(read_text(db()), which + " database");
        EXPECT_EQ(read_text(config()), which + " farm.json");
        // The whole data root is compared, so a leftover staged file, old link or journal fails
        // the test as much as wrong content does.
        EXPECT_EQ(files_under(root()),
                  (std::vector<std::string>{"config/farm.json", "database/korvella305.db"}));
    }
};

TEST_F(InterruptedRestoreTest, AStartFinishesACommittedRestoreWhereverItStopped) {
    for (int renamed = 0; renamed <= 2; ++renamed) {
        SCOPED_TRACE(renamed);
        SetUp();
        stage(renamed);
        write_journal("forward");
        recover_interrupted_writes();
        expect_state("new");
    }
}

TEST_F(InterruptedRestoreTest, AStartUndoesARestoreThatWasBeingRolledBack) {
    // The new database is already in place while farm.json is still old, so going back means
    // bringing back the old database and dropping the staged configuration.
    stage(1);
    write_journal("back");
    recover_interrupted_writes();
    expect_state("old");
}

TEST_F(InterruptedRestoreTest, ARestoreThatCannotBeFinishedIsReportedInRussianAndKeepsItsJournal) {
    stage(1);
    write_journal("forward");
    fs::remove(config());
    fs::create_directories(config() / "in-the-way");  // farm.json cannot be replaced
    try {
        recover_interrupted_writes();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(
            "Не удалось завершить прерванное восстановление из резервной копии: "))
            << e.what();
    }
    // Both have to remain, as a later start needs them to try again.
    EXPECT_TRUE(fs::exists(journal()));
    EXPECT_TRUE(fs::exists(staged_config()));
}

TEST_F(InterruptedRestoreTest, StagedFilesWithoutAJournalAreDroppedAndTheOldDataStays) {
    stage(0);
    recover_interrupted_writes();
    expect_state("old");
}

TEST_F(InterruptedRestoreTest, AJournalNamingFilesElsewhereIsNotFollowed) {
    stage(0);
    // Had the path been followed, config/farm.json would have been moved over the database. The
    // case has to end like one without a journal.
    write_text(journal(), nlohmann::json{{"direction", "forward"},
                                         {"staged_database", "../config/farm.json"},
                                         {"previous_database", ""},
                                         {"config", ""},
                                         {"staged_config", ""}}
                              .dump());
    recover_interrupted_writes();
    expect_state("old");
}

class CompletedRestoreTest : public testing::DataRootTest {};

TEST_F(CompletedRestoreTest, LeavesNoJournalOrStagedFile) {
    Database{}.set_setting("marker", "in backup");
    const FarmConfig farm{"ru", "Ферма", "Иван", "farm-1", "device-1", true};
    save_config(farm);
    const fs::path backup = create_backup(std::nullopt, "correct horse battery");
    Database{}.set_setting("marker", "after backup");
    restore_backup(backup, "correct horse battery");

    EXPECT_EQ(Database{}.get_setting("marker"), "in backup");
    EXPECT_EQ(load_config()->farm_name, "Ферма");
    // Staged and previous files have names that begin with a dot, so such an entry in either
    // folder is a remnant of the restore.
    for (const fs::path& folder : {database_dir(), config_dir()})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    EXPECT_FALSE(fs::exists(database_dir() / "korvella305.db.restore.json"));
}

TEST(LeftoverFilesTest, StartRemovesTemporarySiblingsAndKeepsEverythingElse) {
    testing::TempDir temp;
    override_data_root(temp.path());
    ensure_directories();
    // Listed in sorted order, as files_under returns it. korvella305.db-journal stays because
    // SQLite may need it to roll back an unfinished transaction, and photos/cow.tmp shows that the
    // ending alone does not condemn a file.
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
        // The value is copied, since setenv may invalidate the pointer from getenv.
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    // A variable that was unset before is unset again and not left as an empty string.
    ~TempFolderOverride() { old_ ? setenv("TMPDIR", old_->c_str(), 1) : unsetenv("TMPDIR"); }

  private:
    std::optional<std::string> old_;
};

TEST(BackupScratchTest, OnlyTheScratchFoldersOfEndedProcessesAreRemoved) {
    testing::TempDir temp;
    const TempFolderOverride tmp(temp.path());
    // A child that exits at once provides the id of a process known to have ended. The waitpid
    // call matters: until it is reaped, a dead child still holds its id. _exit skips the exit
    // handlers copied from the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    const std::string own = "korvella305-backup-" + std::to_string(platform::current_process_id()) + "-ab";
    const std::string ended = "korvella305-backup-" + std::to_string(child) + "-cd";
    // The name with sixteen hex digits has no process id part, so its owner cannot be shown to
    // have ended, and that folder stays like the unrelated one.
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
    fs::create_directories(temp.path() / "tmp");
    // The data root sits beside tmp, so the backup itself does not count as a remnant.
    override_data_root(temp.path() / "root");
    Database{};
    create_backup(std::nullopt, "correct horse battery");
    EXPECT_TRUE(fs::is_empty(temp.path() / "tmp"));
}

}  // namespace
}  // namespace korvella
