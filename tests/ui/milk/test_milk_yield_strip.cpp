/*
 * Checks the strip of yield figures on the milk page: each cow gets a full lactation at one
 * constant level, the page is refreshed, and the labels are read back. At a flat level the 305-day
 * yield is 305 times that level, so 20 gives 6100, and the strip shows the mean over a group's
 * cows.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "domain/common.h"
#include "support/analytics_fixture.h"
#include "support/page_fixture.h"
#include "ui/common/figure_strip.h"
#include "ui/common/runtime_translate.h"
#include "ui/milk/milk_page.h"

namespace korvella {
namespace {

using testing::AnimalRow;

class MilkYieldStripTest : public testing::AnalyticsTest {
  protected:
    void TearDown() override {
        testing::use_russian_interface(true);
        AnalyticsTest::TearDown();
        testing::use_russian_interface(false);
    }
    // A complete first lactation flat at `level` whose day 305 falls in the last 12 months.
    void cow(const std::string& tag, double level) {
        const auto id = insert_animal(AnimalRow{.tag = tag});
        calve(id, "2023-01-01");
        // Milk is recorded on days 10, 70, 130, 190, 250 and 310 after calving, so day 305 lies
        // between two records, and drying off comes later still.
        for (int dim = 10; dim <= 310; dim += 60) milk(id, add_days("2023-01-01", dim), level);
        dry(id, "2023-11-20");
    }
};

TEST_F(MilkYieldStripTest, ShowsTheMean305DayYieldOfEachGroupWithItsCows) {
    testing::use_russian_interface(true);
    cow("1", 20);
    cow("2", 30);
    MilkPage page(db());
    page.refresh();
    FigureStrip* strip = page.yield_strip();
    ASSERT_EQ(strip->count(), 3);
    EXPECT_EQ(strip->value_label(0)->text(), "7625.0 л");  // (6100 + 9150) / 2
    EXPECT_EQ(strip->basis_label(0)->text(), "Коров: 2");
    // Both cows fall in the first group; a group without cows shows a dash instead of a zero
    // yield.
    EXPECT_EQ(strip->value_label(1)->text(), "—");
    EXPECT_EQ(strip->basis_label(2)->text(), "Коров: 0");

    cow("3", 10);
    page.refresh();
    EXPECT_EQ(page.yield_strip()->basis_label(0)->text(), "Коров: 3");
}

TEST_F(MilkYieldStripTest, WordsFollowTheInterfaceLanguage) {
    set_runtime_language("kk");
    cow("1", 20);
    MilkPage page(db());
    page.refresh();
    EXPECT_EQ(page.yield_strip()->basis_label(0)->text(), "Сиырлар: 1");
    EXPECT_EQ(page.yield_strip()->value_label(0)->text(), "6100.0 л");
}

}  // namespace
}  // namespace korvella
