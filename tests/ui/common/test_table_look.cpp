#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

#include "ui/common/table_look.h"
#include "ui/common/widget_helpers.h"

namespace korvella {
namespace {

TEST(TableLook, ColumnsShowTheirContentsWithinAMaximumAndNeverCutAHeader) {
    QTableWidget* table =
        plain_table({QStringLiteral("Бирка"), QStringLiteral("Очень длинный заголовок столбца"),
                     QStringLiteral("Примечание"), QStringLiteral("Итог")});
    const QString long_note(200, QLatin1Char('x'));
    fill_plain_table(table,
                     {{QStringLiteral("1"), QStringLiteral("a"), long_note, QStringLiteral("b")},
                      {QStringLiteral("Симментальская-1042"), QStringLiteral("a"), QString(), QString()}});
    table->resize(1400, 400);
    table->show();
    QHeaderView* header = table->horizontalHeader();
    EXPECT_FALSE(table->verticalHeader()->isVisible());  // no row numbers
    EXPECT_GE(table->columnWidth(0),
              table->fontMetrics().horizontalAdvance(QStringLiteral("Симментальская-1042")));
    EXPECT_GE(table->columnWidth(1), header->sectionSizeHint(1));  // the header's whole text
    EXPECT_LE(table->columnWidth(2), MAX_COLUMN_WIDTH);            // a long note is cut ...
    EXPECT_TRUE(header->stretchLastSection());                     // ... and no grey strip on the right
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Interactive);
    delete table;
}

TEST(TableLook, AHeaderTranslatedAfterTheFillWidensItsColumn) {
    QTableWidget* table = plain_table({QStringLiteral("Дата"), QStringLiteral("Итог")});
    fill_plain_table(table, {{QStringLiteral("01.01.2027"), QStringLiteral("1")}});
    const int before = table->columnWidth(0);
    table->horizontalHeaderItem(0)->setText(QStringLiteral("Ветеринария жазбасының күні"));
    EXPECT_GT(table->columnWidth(0), before);
    EXPECT_GE(table->columnWidth(0), table->horizontalHeader()->sectionSizeHint(0));
    delete table;
}

TEST(TableLook, WidthsWithinCutTheWidestColumnsFirstAndNeverBelowTheirFloor) {
    const struct {
        std::vector<int> wanted, floors;
        int available;
        std::vector<int> expected;
    } cases[] = {
        {{100, 200, 50}, {40, 40, 40}, 1000, {100, 200, 50}},  // room for all: unchanged
        {{100, 200, 50}, {40, 40, 40}, 300, {100, 150, 50}},   // the widest gives up first
        {{100, 200, 50}, {40, 40, 40}, 200, {75, 75, 50}},     // then those above the common cap
        {{100, 200, 50}, {90, 40, 40}, 200, {90, 60, 50}},     // a header's floor holds
        {{100, 200, 50}, {90, 120, 40}, 100, {90, 120, 40}},   // too narrow: only the floors
    };
    for (const auto& c : cases) EXPECT_EQ(widths_within(c.wanted, c.floors, c.available), c.expected);
}

TEST(TableLook, ShownTableNeedsNoHorizontalScrollBarAndRefitsWhenWidened) {
    QStringList headers;
    for (int c = 0; c < 8; ++c) headers << QStringLiteral("Столбец %1").arg(c);
    QTableWidget* table = plain_table(headers);
    table->resize(700, 300);
    table->show();
    std::vector<QStringList> rows(3, QStringList(8, QString(60, QLatin1Char('x'))));
    fill_plain_table(table, rows);
    QCoreApplication::processEvents();
    QHeaderView* header = table->horizontalHeader();
    EXPECT_LE(header->length(), table->viewport()->width());
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    const int narrow = table->columnWidth(0);
    EXPECT_GE(narrow, header->sectionSizeHint(0));
    table->resize(1900, 300);
    QCoreApplication::processEvents();
    EXPECT_GT(table->columnWidth(0), narrow);  // the room that came back goes to the cut columns
    EXPECT_LE(table->columnWidth(0), MAX_COLUMN_WIDTH);
    delete table;
}

}  // namespace
}  // namespace korvella
