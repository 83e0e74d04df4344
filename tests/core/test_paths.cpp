/*
 * Checks how the data root is chosen, how an older installation is copied into it, which folders
 * it gets and where the assets are found. The choice of root is tested on plain values: a made-up
 * environment, home and platform flag go in, and nothing on disk is touched. The copy and assets
 * tests build small folder trees under a temporary root and compare the result code with what is
 * then on disk.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/paths.h"
#include "support/temp_root.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The lookup owns its copy of the map, so it stays valid after the argument is gone. A missing
// name gives nullopt but a name set to "" gives an empty string, which lets the cases tell unset
// from empty.
EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

struct RootCase {
    const char* name;
    std::map<std::string, std::string> env;
    // Passed in rather than detected, so the Windows rules run on every platform.
    bool windows;
    fs::path root;
    // No value means that no legacy copy is expected.
    std::optional<fs::path> legacy;
};

// An explicit root comes first, then LOCALAPPDATA on Windows, then the home folder; an empty
// variable counts as unset. A legacy source is expected only with a root from LOCALAPPDATA, with
// PROGRAMDATA set and test mode off. With C:/L and C:/P that gives C:/L/Korvella305 as root and
// C:/P/Korvella305 as source.
TEST(DataRoot, RulesInOrder) {
    const fs::path home = "/home/farmer";
    const std::vector<RootCase> cases = {
        {"explicit root wins over everything",
         {{"KORVELLA_DATA_ROOT", "/data/k"}, {"LOCALAPPDATA", "C:/L"}, {"PROGRAMDATA", "C:/P"}},
         true,
         "/data/k",
         std::nullopt},
        {"empty explicit root is ignored", {{"KORVELLA_DATA_ROOT", ""}}, false, home / ".korvella305", std::nullopt},
        {"windows local app data with legacy source",
         {{"LOCALAPPDATA", "C:/L"}, {"PROGRAMDATA", "C:/P"}},
         true,
         fs::path("C:/L") / "Korvella305",
         fs::path("C:/P") / "Korvella305"},
        {"test mode skips the legacy copy",
         {{"LOCALAPPDATA", "C:/L"}, {"PROGRAMDATA", "C:/P"}, {"KORVELLA_TEST_MODE", "1"}},
         true,
         fs::path("C:/L") / "Korvella305",
         std::nullopt},
        {"no program data, no legacy copy", {{"LOCALAPPDATA", "C:/L"}}, true, fs::path("C:/L") / "Korvella305",
         std::nullopt},
        {"local app data is not used off Windows", {{"LOCALAPPDATA", "C:/L"}, {"PROGRAMDATA", "C:/P"}}, false,
         home / ".korvella305", std::nullopt},
        {"empty local app data falls back to home", {{"LOCALAPPDATA", ""}}, true, home / ".korvella305",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DataRootChoice choice = choose_data_root(env_of(c.env), home, c.windows);
        EXPECT_EQ(choice.root, c.root);
        EXPECT_EQ(choice.legacy_source, c.legacy);
    }
}

// Each test starts with a full old installation: a database, a file in each of two other folders
// and one top-level file.
class LegacyCopy : public ::testing::Test {
protected:
    void SetUp() override {
        write_text(source() / "database" / "korvella305.db", "old-db");
        write_text(source() / "config" / "farm.json", "old-config");
        write_text(source() / "photos" / "a.jpg", "photo");
        write_text(source() / "top.txt", "old-top");
    }
    fs::path source() const { return temp_.path() / "ProgramData" / "Korvella305"; }
    // Only names the path. SetUp() does not create it, so a test can check that a call left it
    // absent.
    fs::path dest() const { return temp_.path() / "Local" / "Korvella305"; }

    TempDir temp_;
};

TEST_F(LegacyCopy, CopiesOnceAndWritesMarker) {
    EXPECT_EQ(copy_legacy_installation(source(), dest()), LegacyCopyResult::Copied);
    EXPECT_EQ(read_text(dest() / "database" / "korvella305.db"), "old-db");
    EXPECT_EQ(read_text(dest() / "photos" / "a.jpg"), "photo");
    EXPECT_EQ(read_text(dest() / LEGACY_MARKER), source().string());
    // The copy keeps the time of the file as well as its content.
    EXPECT_EQ(fs::last_write_time(dest() / "photos" / "a.jpg"), fs::last_write_time(source() / "photos" / "a.jpg"));

    // A file added after the first copy shows whether the second call copies again. By then the
    // destination has a database too, yet the answer must be AlreadyDone and not
    // DestinationInitialized.
    write_text(source() / "photos" / "b.jpg", "later");
    EXPECT_EQ(copy_legacy_installation(source(), dest()), LegacyCopyResult::AlreadyDone);
    EXPECT_FALSE(fs::exists(dest() / "photos" / "b.jpg"));
    EXPECT_TRUE(fs::exists(source() / "database" / "korvella305.db")) << "the source is never changed";
}

// The destination has files but no database, so it does not count as initialized and the copy goes
// ahead.
TEST_F(LegacyCopy, MergesFoldersButKeepsExistingTopLevelFiles) {
    write_text(dest() / "top.txt", "mine");
    write_text(dest() / "config" / "farm.json", "my-config");
    write_text(dest() / "config" / "updates.json", "my-updates");
    EXPECT_EQ(copy_legacy_installation(source(), dest()), LegacyCopyResult::Copied);
    EXPECT_EQ(read_text(dest() / "top.txt"), "mine");
    EXPECT_EQ(read_text(dest() / "config" / "farm.json"), "old-config") << "files inside folders are replaced";
    EXPECT_EQ(read_text(dest() / "config" / "updates.json"), "my-updates") << "folders are merged";
}

// A database in the destination is enough to stop the whole copy. The marker is still written,
// with a note in place of the source path.
TEST_F(LegacyCopy, InitializedDestinationKeepsItsData) {
    write_text(dest() / "database" / "korvella305.db", "new-db");
    EXPECT_EQ(copy_legacy_installation(source(), dest()), LegacyCopyResult::DestinationInitialized);
    EXPECT_EQ(read_text(dest() / "database" / "korvella305.db"), "new-db");
    EXPECT_FALSE(fs::exists(dest() / "photos"));
    EXPECT_EQ(read_text(dest() / LEGACY_MARKER), "destination already initialized; legacy data preserved");
}

TEST_F(LegacyCopy, SourceWithoutDatabaseCopiesNothing) {
    // The config, photos and top-level file remain, so the missing database alone must stop the
    // copy, before even the marker is written.
    fs::remove(source() / "database" / "korvella305.db");
    EXPECT_EQ(copy_legacy_installation(source(), dest()), LegacyCopyResult::NothingToCopy);
    EXPECT_FALSE(fs::exists(dest()));
}

class EnsureDirectories : public testing::DataRootTest {};

TEST_F(EnsureDirectories, CreatesTheNineFoldersRepeatably) {
    // The second call meets folders that already exist and must accept them.
    ensure_directories();
    ensure_directories();
    for (const char* name : {"database", "logs", "reports", "backups", "config", "identity", "sync", "updates", "photos"})
        EXPECT_TRUE(fs::is_directory(root() / name)) << name;
}

// The share folder is looked for beside the program's folder: usr/bin leads to
// usr/share/korvella305/assets. Paths compare by their parts, so a result still holding ".." would
// not match. With neither folder present the path beside the program comes back, though it does
// not exist.
TEST(AssetsDir, BesideTheProgramOrInTheInstalledShareFolder) {
    struct Case {
        const char* name;
        std::vector<fs::path> folders;  // made under the temporary root
        fs::path program_dir;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"build tree: beside the program", {"build/src/assets"}, "build/src", "build/src/assets"},
        {"installed: share folder of the prefix", {"usr/bin", "usr/share/korvella305/assets"}, "usr/bin",
         "usr/share/korvella305/assets"},
        {"beside wins over share", {"usr/bin/assets", "usr/share/korvella305/assets"}, "usr/bin", "usr/bin/assets"},
        {"neither: beside the program", {"opt/k"}, "opt/k", "opt/k/assets"},
    };
    for (const Case& c : cases) {
        // A new root for each case keeps folders made for one from deciding another.
        TempDir tmp;
        for (const fs::path& folder : c.folders) fs::create_directories(tmp.path() / folder);
        EXPECT_EQ(assets_dir_for(tmp.path() / c.program_dir), tmp.path() / c.expected) << c.name;
    }
}

}  // namespace
}  // namespace korvella
