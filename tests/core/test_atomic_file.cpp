/*
 * Runs atomic_write in a fresh temporary folder and then looks at the disk, checking the replaced
 * content, the state after a failed replace and the permission bits of an owner-only file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/atomic_file.h"
#include "support/temp_root.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;

TEST(AtomicWrite, ReplacesContentAndLeavesNoTemp) {
    testing::TempDir dir;
    const fs::path target = dir.path() / "server.json";
    atomic_write(target, "old");
    // The explicit length 9 (3 + 1 + 5) carries the zero byte and what follows it; without a
    // length the string would end after "new".
    atomic_write(target, std::string("new\0bytes", 9));
    EXPECT_EQ(testing::read_text(target), std::string("new\0bytes", 9));
    EXPECT_FALSE(fs::exists(dir.path() / "server.json.tmp"));
}

TEST(AtomicWrite, FailedReplaceRemovesTempAndKeepsTarget) {
    testing::TempDir dir;
    const fs::path target = dir.path() / "occupied";
    fs::create_directories(target / "child");  // a non-empty folder cannot be replaced by a file
    EXPECT_ANY_THROW(atomic_write(target, "data", "custom.part"));
    EXPECT_FALSE(fs::exists(dir.path() / "custom.part"));
    EXPECT_TRUE(fs::is_directory(target / "child"));
}

TEST(AtomicWrite, OwnerOnlyFilesAreNotReadableByOthers) {
    testing::TempDir dir;
    const fs::path target = dir.path() / "key";
    atomic_write(target, "secret", {}, true);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace korvella
