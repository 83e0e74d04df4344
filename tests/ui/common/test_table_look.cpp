/*
 * Checks the column sizing of plain tables: widths follow the contents up to a maximum, and a
 * header stays readable even when its text changes after the rows are filled in. Both tests build
 * a table with plain_table(), fill it with fill_plain_table() and then compare column widths with
 * font or header measurements.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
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
    // The widest entry of the first column sits in the second row, so sizing by the first row
    // alone would fail the width check.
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
    // The table was given no parent, so the test has to delete it.
    delete table;
}

TEST(TableLook, AHeaderTranslatedAfterTheFillWidensItsColumn) {
    QTableWidget* table = plain_table({QStringLiteral("Дата"), QStringLiteral("Итог")});
    fill_plain_table(table, {{QStringLiteral("01.01.2027"), QStringLiteral("1")}});
    const int before = table->columnWidth(0);
    // Nothing resizes the table or runs the event loop after this call, so the column must widen
    // as a direct result of the header change.
    table->horizontalHeaderItem(0)->setText(QStringLiteral("Ветеринария жазбасының күні"));
    EXPECT_GT(table->columnWidth(0), before);
    EXPECT_GE(table->columnWidth(0), table->horizontalHeader()->sectionSizeHint(0));
    delete table;
}

}  // namespace
}  // namespace korvella
