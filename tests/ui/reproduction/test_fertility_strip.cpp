/*
 * Seeds a small herd, builds a ReproductionPage over it and reads the labels of its fertility
 * strip: the five figures with the number of records each rests on, then the words in another
 * language. Both tests set the language before building the page and refresh it before reading.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "support/analytics_fixture.h"
#include "support/page_fixture.h"
#include "ui/common/figure_strip.h"
#include "ui/common/runtime_translate.h"
#include "ui/reproduction/reproduction_page.h"

namespace korvella {
namespace {

using testing::AnimalRow;

// Today is 2024-06-15: the strip covers 2023-06-16 to 2024-06-15.
class FertilityStripTest : public testing::AnalyticsTest {
  protected:
    void TearDown() override {
        // The language is set outside the page and would carry over into the next test, so it is
        // put back here.
        set_runtime_language("uz_cyrl");
        AnalyticsTest::TearDown();
    }
};

TEST_F(FertilityStripTest, ShowsEachFigureWithWhatItStandsOn) {
    testing::use_russian_interface(true);
    const auto cow = insert_animal(AnimalRow{.tag = "1"});
    // This calving lies before the window and only starts the interval; the one of 2024-01-10
    // falls inside, hence a basis of one calving.
    calve(cow, "2023-01-01");
    calve(cow, "2024-01-10");  // 374 days
    insert_insemination(cow, "2024-02-20");
    insert_insemination(cow, "2024-03-10");
    insert_check(cow, "2024-04-20", "pregnant");  // conceived on day 60 with the second service
    ReproductionPage page(db());
    page.refresh();
    FigureStrip* strip = page.fertility_strip();
    ASSERT_EQ(strip->count(), 5);
    const QStringList values = {strip->value_label(0)->text(), strip->value_label(1)->text(),
                                strip->value_label(2)->text(), strip->value_label(3)->text(),
                                strip->value_label(4)->text()};
    // 0.0 % is a true zero over one first service, while the dash marks a figure with no records
    // behind it.
    EXPECT_EQ(values, (QStringList{"374.0 дн.", "60.0 дн.", "2.0", "0.0 %", "—"}));
    const QStringList bases = {strip->basis_label(0)->text(), strip->basis_label(1)->text(),
                               strip->basis_label(2)->text(), strip->basis_label(3)->text(),
                               strip->basis_label(4)->text()};
    EXPECT_EQ(bases, (QStringList{"Отёлов: 1", "Стельностей: 1", "Стельностей: 1", "Первых осеменений: 1",
                                  "Первотёлок: 0"}));
}

TEST_F(FertilityStripTest, WordsFollowTheInterfaceLanguage) {
    set_runtime_language("tg");
    ReproductionPage page(db());
    page.refresh();
    EXPECT_EQ(page.fertility_strip()->basis_label(0)->text(), "Зоишҳо: 0");
    EXPECT_EQ(page.fertility_strip()->value_label(0)->text(), "—");
}

}  // namespace
}  // namespace korvella
