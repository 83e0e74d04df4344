#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/application.h"
#include "ui/shell/main_window.h"

int main(int argc, char** argv) {
    // An offscreen screen of a common desktop size (the plugin's own is 800 x 800), so that windows
    // open at the size they would have on a farm office's monitor.
    const std::filesystem::path screens = std::filesystem::temp_directory_path() /
                                          ("korvella-test-screen-" + std::to_string(getpid()) + ".json");
    std::ofstream(screens)
        << R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080}]})";
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str());
    ::testing::InitGoogleTest(&argc, argv);
    korvella::KorvellaApplication app(argc, argv);
    // A window's automatic sync must never reach the real server from a test.
    korvella::set_auto_sync_job([](const korvella::Database&, const korvella::FarmConfig&, auto) {
        throw std::runtime_error("no network in tests");
    });
    const int status = RUN_ALL_TESTS();
    std::filesystem::remove(screens);
    return status;
}
