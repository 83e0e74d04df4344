#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/process_launch.h"
#include "support/temp_root.h"

namespace korvella::platform {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Waits up to 20 s for `file` to be written; the started process runs on its own.
bool appears(const fs::path& file) {
    for (int i = 0; i < 400; ++i) {
        if (fs::exists(file) && !read_text(file).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class ProcessLaunchTest : public ::testing::Test {
  protected:
    // A program in its own folder (with a blank in the name) that waits for a "go" file, then
    // writes its working folder and its argument count.
    fs::path make_program() {
        const fs::path folder = temp_.path() / "setup folder";
        const fs::path program = folder / "Korvella305_Setup_v2.0.exe";
        write_text(program,
                   "#!/bin/sh\n"
                   "i=0\n"
                   "while [ ! -e go ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                   "printf '%s %s' \"$(pwd)\" \"$#\" > started.txt\n");
        fs::permissions(program, fs::perms::owner_all);
        return program;
    }

    testing::TempDir temp_;
};

TEST_F(ProcessLaunchTest, StartsInItsFolderWithoutArgumentsAndDoesNotWait) {
    const fs::path program = make_program();
    const fs::path folder = program.parent_path();
    // Returning here while the program still waits for "go" shows nothing waits for it.
    start_detached(program, folder);
    EXPECT_FALSE(fs::exists(folder / "started.txt"));
    write_text(folder / "go", "1");
    ASSERT_TRUE(appears(folder / "started.txt"));
    EXPECT_EQ(read_text(folder / "started.txt"), fs::canonical(folder).string() + " 0");
}

TEST_F(ProcessLaunchTest, AProgramThatCannotStartIsAnError) {
    const fs::path program = make_program();
    const fs::path plain = temp_.path() / "plain.exe";
    write_text(plain, "MZ");  // not executable here
    struct Case {
        const char* what;
        fs::path program;
        fs::path folder;
    };
    const Case cases[] = {
        {"missing program", temp_.path() / "absent.exe", temp_.path()},
        {"not executable", plain, temp_.path()},
        {"missing folder", program, temp_.path() / "absent"},
    };
    for (const Case& c : cases)
        EXPECT_THROW(start_detached(c.program, c.folder), std::runtime_error) << c.what;
    EXPECT_FALSE(fs::exists(program.parent_path() / "started.txt"));
}

TEST(ProcessLaunch, InstallersRunOnlyOnWindows) {
#ifdef _WIN32
    EXPECT_TRUE(runs_installers());
#else
    EXPECT_FALSE(runs_installers());
#endif
}

}  // namespace
}  // namespace korvella::platform
