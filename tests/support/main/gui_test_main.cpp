#include <gtest/gtest.h>

#include <stdexcept>

#include "app/application.h"
#include "ui/shell/main_window.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    korvella::KorvellaApplication app(argc, argv);
    // A window's automatic sync must never reach the real server from a test.
    korvella::set_auto_sync_job([](const korvella::Database&, const korvella::FarmConfig&, auto) {
        throw std::runtime_error("no network in tests");
    });
    return RUN_ALL_TESTS();
}
