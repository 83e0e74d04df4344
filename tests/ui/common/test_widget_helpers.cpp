#include <gtest/gtest.h>

#include "ui/common/widget_helpers.h"

namespace korvella {
namespace {

TEST(SizeWithinScreen, WindowsNeverOpenLargerThanTheScreenLeavesRoomFor) {
    struct Case {
        QSize wanted, available, expected;
    };
    const Case cases[] = {
        {{1450, 860}, {1920, 1040}, {1450, 860}},  // a desktop monitor: as asked
        {{1450, 860}, {1366, 728}, {1350, 680}},   // a laptop less its task bar: both sides cut
        {{760, 650}, {1366, 728}, {760, 650}},     // a dialog that fits
        {{1450, 860}, {1450, 908}, {1434, 860}},   // only the width is short of the frame
        {{1450, 860}, {0, 0}, {1, 1}},             // no usable area: never a negative size
    };
    for (const Case& c : cases)
        EXPECT_EQ(size_within(c.wanted, c.available), c.expected) << c.available.width();
}

}  // namespace
}  // namespace korvella
