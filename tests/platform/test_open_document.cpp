#include <gtest/gtest.h>

#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/open_document.h"
#include "support/temp_root.h"

namespace korvella {
namespace {
namespace fs = std::filesystem;

// Replaces PATH for the lifetime of the object.
class PathVariable {
  public:
    explicit PathVariable(const fs::path& folder) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        // The given folder becomes the whole of PATH, so a real xdg-open elsewhere on the system
        // can't be picked up.
        setenv("PATH", folder.c_str(), 1);
    }
    ~PathVariable() { setenv("PATH", old_.c_str(), 1); }

  private:
    std::string old_;
};

// Waits up to 20 s for a file that a detached process writes.
bool appears(const fs::path& file) {
    for (int i = 0; i < 800 && !fs::exists(file); ++i) QThread::msleep(25);
    return fs::exists(file);
}

// A stand-in xdg-open that prints `printf_args` one a line into `log`. It writes a temporary file
// and renames it, so that the log appears whole however slow the machine.
void fake_viewer(const fs::path& bin, const fs::path& log, const std::string& printf_args) {
    const std::string target = log.string();
    const std::string part = target + ".part";
    testing::write_text(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' " + printf_args + " > '" + part +
                                              "' && /bin/mv '" + part + "' '" + target + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
}

class OpenDocumentTest : public ::testing::Test {
  protected:
    testing::TempDir temp_;
    fs::path bin() const { return temp_.path() / "bin"; }
};

TEST_F(OpenDocumentTest, LinuxHandsThePathToXdgOpenAsOneArgumentWithoutAShell) {
    fs::create_directories(bin());
    const fs::path log = temp_.path() / "args.txt";
    fake_viewer(bin(), log, "\"$#\" \"$@\"");
    // Quotes, blanks and a command substitution stay part of the name.
    const fs::path document = temp_.path() / "отчёт $(touch hacked) 'a b'.pdf";
    testing::write_text(document, "%PDF");
    PathVariable path(bin());
    ASSERT_TRUE(platform::open_document(document));
    ASSERT_TRUE(appears(log));
    EXPECT_EQ(testing::read_text(log), "1\n" + document.string() + "\n");
    EXPECT_FALSE(fs::exists(temp_.path() / "hacked"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "hacked"));
}

TEST_F(OpenDocumentTest, RelativePathIsMadeAbsoluteSoItCannotPassForAnOption) {
    fs::create_directories(bin());
    const fs::path log = temp_.path() / "args.txt";
    fake_viewer(bin(), log, "\"$@\"");
    PathVariable path(bin());
    ASSERT_TRUE(platform::open_document("--help.pdf"));
    ASSERT_TRUE(appears(log));
    EXPECT_EQ(testing::read_text(log), (fs::current_path() / "--help.pdf").string() + "\n");
}

TEST_F(OpenDocumentTest, MissingViewerIsReportedNotThrown) {
    fs::create_directories(bin());
    // The folder is empty, so no xdg-open can be found.
    PathVariable path(bin());
    EXPECT_FALSE(platform::open_document(temp_.path() / "r.pdf"));
}

TEST_F(OpenDocumentTest, SeamReplacesTheSystemCall) {
    fs::path seen;
    platform::set_document_opener([&](const fs::path& file) {
        seen = file;
        return true;
    });
    EXPECT_TRUE(platform::open_document("/tmp/x.pdf"));
    // Removes the replacement, which holds a reference to the local variable seen.
    platform::set_document_opener(std::nullopt);
    EXPECT_EQ(seen, fs::path("/tmp/x.pdf"));
}

}  // namespace
}  // namespace korvella
