/*
 * Checks on a real temporary directory that ensure_folder() creates a whole chain of folders, can
 * be repeated without harm, and turns a blocking file into a FolderError.
 */
#include "core/folders.h"

#include <gtest/gtest.h>

#include "support/temp_root.h"

namespace korvella {
namespace {

namespace fs = std::filesystem;

TEST(EnsureFolder, MakesMissingFoldersAndLeavesExistingOnes) {
    testing::TempDir temp;
    const fs::path nested = temp.path() / "a" / "b" / "c";
    ensure_folder(nested);
    EXPECT_TRUE(fs::is_directory(nested));
    testing::write_text(nested / "kept.txt", "x");
    // The file inside would be lost if an existing folder were made anew.
    ensure_folder(nested);
    EXPECT_EQ(testing::read_text(nested / "kept.txt"), "x");
}

TEST(EnsureFolder, AFileInTheWayIsARussianErrorNamingTheFolder) {
    testing::TempDir temp;
    testing::write_text(temp.path() / "file", "not a folder");
    const fs::path cases[] = {
        temp.path() / "file",              // the folder itself
        temp.path() / "file" / "inner",    // one of its parents
    };
    for (const fs::path& folder : cases) {
        try {
            ensure_folder(folder);
            ADD_FAILURE() << folder;
        } catch (const FolderError& e) {
            // In both cases the message names the folder asked for, even when a parent is what
            // blocks it.
            EXPECT_EQ(std::string(e.what()), "Не удалось создать папку: " + folder.string());
        }
    }
    EXPECT_EQ(testing::read_text(temp.path() / "file"), "not a folder");
}

}  // namespace
}  // namespace korvella
