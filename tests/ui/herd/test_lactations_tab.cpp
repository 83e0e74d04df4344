/*
 * Tests the lactations tab with one hand-made cow whose yields can be worked out on paper.
 * second_calver writes her events first; the tab or the animal card is built afterwards and reads
 * them from the same database. Selecting a table row decides which lactation and herd curve the
 * chart holds, so the tests drive the chart through the table.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTabWidget>
#include <QTableWidget>

#include "domain/common.h"
#include "support/analytics_fixture.h"
#include "support/page_fixture.h"
#include "ui/herd/animal_card.h"
#include "ui/herd/lactation_chart.h"
#include "ui/herd/lactations_tab.h"

namespace korvella {
namespace {

using testing::AnimalRow;

// Today is 2024-06-15.
class LactationsTabTest : public testing::AnalyticsTest {
  protected:
    void SetUp() override {
        AnalyticsTest::SetUp();
        testing::use_russian_interface(true);
    }
    void TearDown() override {
        testing::use_russian_interface(false);
        AnalyticsTest::TearDown();
    }
    // A cow in her second lactation, her first one complete and flat at 20 litres.
    std::int64_t second_calver() {
        const auto id = insert_animal(AnimalRow{.tag = "K7"});
        calve(id, "2022-09-01");
        // Readings fall on days 10, 70, 130, 190, 250 and 310, so the last lies past day 305 and
        // the expected yield is 305 × 20 = 6100 litres.
        for (int dim = 10; dim <= 310; dim += 60) milk(id, add_days("2022-09-01", dim), 20);
        dry(id, "2023-08-01");
        calve(id, "2024-03-17");  // day 90 today
        // The 3020 litres of the open lactation add up between readings: 10 × 30 = 300, 30 × 33 =
        // 990, 30 × 35 = 1050, and the last 20 days at 34 make 680.
        milk(id, "2024-03-27", 30);
        milk(id, "2024-04-26", 36);
        milk(id, "2024-05-26", 34);
        return id;
    }
};

TEST_F(LactationsTabTest, ListsEachLactationAndChartsTheLatestOverItsHerdCurve) {
    const auto id = second_calver();
    LactationsTab tab(db(), id);
    QTableWidget* t = tab.table();
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(testing::row_texts(t, 0),
              (QStringList{"1", "01.09.2022", "01.08.2023", "Запуск", "334", "6100.0", "—", "20.0", "10",
                           "Полная"}));
    // No second lactation has ended: no herd curve for her group, so no projection.
    EXPECT_EQ(testing::row_texts(t, 1), (QStringList{"2", "17.03.2024", "—", "Идёт", "90", "3020.0", "—", "36.0",
                                                     "40", "На сегодня"}));
    EXPECT_EQ(t->currentRow(), 1);
    ASSERT_TRUE(tab.chart()->lactation());
    EXPECT_EQ(tab.chart()->lactation()->number, 2);
    EXPECT_EQ(tab.chart()->lactation()->test_days.size(), 3u);
    EXPECT_TRUE(tab.chart()->curve().empty());

    t->selectRow(0);
    EXPECT_EQ(tab.chart()->lactation()->number, 1);
    EXPECT_EQ(tab.chart()->curve().group, 1);
    // Her own first lactation is the only finished one in the herd, so the curve for group 1
    // repeats its flat 20 litres.
    EXPECT_DOUBLE_EQ(tab.chart()->curve().at(100), 20.0);
}

TEST_F(LactationsTabTest, TheChartPaintsEveryStateWithoutFailing) {
    const auto id = second_calver();
    LactationsTab tab(db(), id);
    tab.resize(900, 600);
    // Row -1 stands for no lactation: it selects nothing, so clear() empties the chart before it
    // is painted.
    for (int row : {0, 1, -1}) {
        tab.table()->selectRow(row);
        if (row < 0) tab.chart()->clear();
        tab.chart()->resize(700, 300);
        const QImage image = tab.chart()->grab().toImage();
        EXPECT_FALSE(image.isNull());
    }
    tab.chart()->resize(30, 20);  // too small for a plot
    EXPECT_FALSE(tab.chart()->grab().toImage().isNull());
}

TEST_F(LactationsTabTest, AnAnimalWithoutCalvingsHasAnEmptyTab) {
    const auto id = insert_animal(AnimalRow{.tag = "H1", .animal_type = "heifer"});
    AnimalCardDialog card(db(), id);
    auto* tab = qobject_cast<LactationsTab*>(card.tabs()->widget(3));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(card.tabs()->tabText(3), "Лактации");
    EXPECT_EQ(tab->table()->rowCount(), 0);
    EXPECT_FALSE(tab->chart()->lactation());
}

}  // namespace
}  // namespace korvella
