/*
 * Fills HistoryModel through HistoryRows and checks what its cells show, what they carry for other
 * code and how they sort. Rows come from the model's own make_rows(), are built cell by cell after
 * start_row() and are then handed to set_rows(), which puts the newest stored date first. The
 * first column is the date given to start_row(); the kinds passed to the constructor describe the
 * columns after it. Sorting is checked on stored dates, on shown texts and on the keys of a date
 * column, ties included.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "core/i18n.h"
#include "ui/common/history_model.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/table_look.h"

namespace korvella {
namespace {

// One row as the tests feed it: the record and date for start_row(), then one value for each
// column after the date.
struct Input {
    std::int64_t record;
    std::string date;
    double litres;
    std::int64_t count;
    std::string text;
};

// Dates as a phone or an old file may have stored them, in the order the database returns them.
const std::vector<Input> kInputs = {
    {1, "2024-06-15", 28.0, 12, "B"}, {2, "2024-06-15 18:30", 7.5, 0, "A"},  // with a time: kept as stored
    {3, "2024-02-30", 1.0, 3, "B"},  // date-shaped but no day of the calendar
    {4, "2023-12-31", 10.0, 0, "A"},  {5, "", 0.0, 0, ""},
};

class HistoryModelTest : public ::testing::Test {
  protected:
    void SetUp() override { set_runtime_language("ru"); }
    // The runtime language outlives a single test, so it is put back for whatever runs next.
    void TearDown() override { set_runtime_language(std::string(DEFAULT_LANGUAGE)); }

    // The add calls must follow the column kinds given to the model: litres, count, text. The date
    // is no cell of its own here, since start_row() takes it.
    static HistoryRows rows_of(const HistoryModel& model, const std::vector<Input>& inputs) {
        HistoryRows rows = model.make_rows();
        for (const Input& in : inputs) {
            rows.start_row(in.record, in.date);
            rows.add_number(in.litres);
            rows.add_count(in.count);
            rows.add_text(in.text);
        }
        return rows;
    }
    // Reads one column from top to bottom, so a comparison checks the values and the row order
    // together. With Qt::UserRole on column 0 it gives the stored dates behind the shown ones.
    static QStringList column(const HistoryModel& model, int c, int role = Qt::DisplayRole) {
        QStringList texts;
        for (int r = 0; r < model.rowCount(); ++r) texts << model.index(r, c).data(role).toString();
        return texts;
    }

    // Four captions but three kinds: the leading date column has none. StoredDate makes the first
    // cell carry the date text as it was stored.
    HistoryModel model{{QStringLiteral("Дата"), QStringLiteral("Сутки"), QStringLiteral("Дойных коров"),
                        QStringLiteral("Бирка")},
                       {HistoryCell::Litres, HistoryCell::Count, HistoryCell::Text},
                       HistoryModel::Carries::StoredDate,
                       nullptr};
};

TEST_F(HistoryModelTest, ShowsEveryKindOfCellNewestStoredDateFirst) {
    model.set_rows(rows_of(model, kInputs));
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.columnCount(), 4);
    // The kinds of date are compared as text, so "2024-06-15 18:30" is newer than "2024-06-15",
    // which is its beginning, and the empty date comes last.
    EXPECT_EQ(column(model, 0, Qt::UserRole),
              (QStringList{"2024-06-15 18:30", "2024-06-15", "2024-02-30", "2023-12-31", ""}));
    // A real day is shown as day.month.year with any time left out; "2024-02-30" is no real day
    // and is shown as stored.
    EXPECT_EQ(column(model, 0), (QStringList{"15.06.2024", "15.06.2024", "2024-02-30", "31.12.2023", ""}));
    EXPECT_EQ(column(model, 1), (QStringList{"7.5", "28.0", "1.0", "10.0", "0.0"}));
    EXPECT_EQ(column(model, 2), (QStringList{"", "12", "3", "", ""}));  // 0 shows as nothing
    EXPECT_EQ(column(model, 3), (QStringList{"A", "B", "B", "A", ""}));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Дойных коров"));
    // The cells can be selected but not edited.
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

TEST_F(HistoryModelTest, SortsStablyAndKeepsTheChosenOrderOverARefill) {
    model.set_rows(rows_of(model, kInputs));
    // Rows with equal text keep their previous order: the two "A" rows stay newest first,
    // 2024-06-15 18:30 before 2023-12-31, and so do the two "B" rows.
    model.sort(3, Qt::AscendingOrder);
    EXPECT_EQ(column(model, 0, Qt::UserRole),
              (QStringList{"", "2024-06-15 18:30", "2023-12-31", "2024-06-15", "2024-02-30"}));
    // As text "7.5" is above "28.0", because "7" is greater than "2"; as numbers 28.0 would lead.
    model.sort(1, Qt::DescendingOrder);  // by the shown text, not the number
    EXPECT_EQ(column(model, 1), (QStringList{"7.5", "28.0", "10.0", "1.0", "0.0"}));
    // Goes by the stored date. By the shown text "15.06.2024" would come before "31.12.2023".
    model.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(column(model, 0, Qt::UserRole),
              (QStringList{"", "2023-12-31", "2024-02-30", "2024-06-15", "2024-06-15 18:30"}));

    model.sort(3, Qt::DescendingOrder);
    model.set_rows(rows_of(model, kInputs));
    EXPECT_EQ(column(model, 3), (QStringList{"B", "B", "A", "A", ""}));
    // Ties start again from newest first after a refill. Had the earlier ascending date order been
    // carried over, 2024-02-30 would lead the two "B" rows.
    EXPECT_EQ(column(model, 0, Qt::UserRole).first(), QStringLiteral("2024-06-15"));
}

TEST_F(HistoryModelTest, FirstCellCarriesTheRecordWhenAskedTo) {
    HistoryModel records({QStringLiteral("Дата"), QStringLiteral("Бирка")}, {HistoryCell::Text},
                         HistoryModel::Carries::Record, nullptr);
    HistoryRows rows = records.make_rows();
    rows.start_row(41, "2024-01-02");
    rows.add_text("A");
    rows.start_row(42, "2024-01-03");
    rows.add_text("A");
    records.set_rows(std::move(rows));
    // Record 42 was added second but has the later date, so it comes first, and its id moves with
    // the row.
    EXPECT_EQ(records.index(0, 0).data(Qt::UserRole).toLongLong(), 42);
    EXPECT_EQ(records.index(1, 0).data(Qt::UserRole).toLongLong(), 41);
    // Only the first column answers this role, so code that wants the record must ask column 0 of
    // the row.
    EXPECT_FALSE(records.index(0, 1).data(Qt::UserRole).isValid());

    // Setting rows that hold nothing clears the table.
    records.set_rows(records.make_rows());
    EXPECT_EQ(records.rowCount(), 0);
}

TEST_F(HistoryModelTest, RowsReadUnsortedComeNewestFirstThenInTheDatabaseOrderOfTheirTexts) {
    HistoryModel records({QStringLiteral("Дата"), QStringLiteral("Бирка")}, {HistoryCell::Text},
                         HistoryModel::Carries::Record, nullptr);
    HistoryRows rows = records.make_rows();
    const std::vector<std::pair<std::string, std::string>> read = {
        {"2024-06-14", "a"},       {"2024-06-15", "Б"},  {"2024-06-15", "9"},
        {"2024-06-15 18:30", "B"}, {"2024-06-15", "10"}, {"2024-06-15", "A"},
    };
    for (std::size_t i = 0; i < read.size(); ++i) {
        // Records are numbered from 1 in the order read, so the expected list below names
        // positions in `read`.
        rows.start_row(static_cast<std::int64_t>(i + 1), read[i].first);
        rows.add_text(read[i].second);
    }
    // The argument counts the cells after the date, so 0 is the tag. Row 4 leads by its time; the
    // four rows of plain 2024-06-15 follow as "10", "9", "A", "Б", which are records 5, 3, 6, 2;
    // the older day comes last.
    rows.order_newest_first_then_by(0);
    records.set_rows(std::move(rows));
    std::vector<qint64> order;
    for (int r = 0; r < records.rowCount(); ++r)
        order.push_back(records.index(r, 0).data(Qt::UserRole).toLongLong());
    // Texts by their UTF-8 bytes: digits, capitals, small letters, then Cyrillic.
    EXPECT_EQ(order, (std::vector<qint64>{4, 5, 3, 6, 2, 1}));
}

TEST_F(HistoryModelTest, RowsOrderedByDateAloneKeepTheOrderTheyWereAddedInWithinADate) {
    HistoryModel records({QStringLiteral("Дата"), QStringLiteral("Бирка")}, {HistoryCell::Text},
                         HistoryModel::Carries::Record, nullptr);
    HistoryRows rows = records.make_rows();
    const std::vector<std::pair<std::string, std::string>> read = {
        {"2024-06-14", "a"},       {"2024-06-15", "Б"}, {"2024-06-15 18:30", "B"}, {"2024-06-15", "A"},
        {"2024-06-15 18:30", "A"}, {"2024-02-30", "9"}, {"2024-06-15", "9"},
    };
    for (std::size_t i = 0; i < read.size(); ++i) {
        rows.start_row(static_cast<std::int64_t>(i + 1), read[i].first);
        rows.add_text(read[i].second);
    }
    // No second key here: the two rows of 18:30 stay as "B", "A", records 3 and 5, where ordering
    // by text would swap them.
    rows.order_newest_first();
    records.set_rows(std::move(rows));
    std::vector<qint64> order;
    for (int r = 0; r < records.rowCount(); ++r)
        order.push_back(records.index(r, 0).data(Qt::UserRole).toLongLong());
    // The stored texts compare as the database compares them: a time after the day is newer.
    EXPECT_EQ(order, (std::vector<qint64>{3, 5, 2, 4, 7, 1, 6}));
}

TEST_F(HistoryModelTest, TextsRepeatedAcrossRowsAndColumnsShowWhereTheyWereAdded) {
    HistoryModel mixed({QStringLiteral("Дата"), QStringLiteral("Бирка"), QStringLiteral("Сутки"),
                        QStringLiteral("Примечание")},
                       {HistoryCell::Text, HistoryCell::Litres, HistoryCell::Text},
                       HistoryModel::Carries::Record, nullptr);
    // The same few texts trade places between the two text columns, with a number in between, so a
    // cell that took its text from a neighbouring row or column would show up. One row has both
    // texts empty.
    struct Row {
        std::string first;
        double litres;
        std::string last;
    };
    // Rows of one date stay in the order added: each row is its own case.
    const std::vector<Row> added = {
        {"x", 1.0, "y"}, {"y", 2.0, "x"}, {"y", 3.0, "y"}, {"", 4.0, ""}, {"x", 5.0, "x"}, {"x", 6.0, "x"},
    };
    for (int round = 0; round < 2; ++round) {  // a second filling starts from fresh rows
        HistoryRows rows = mixed.make_rows();
        for (std::size_t i = 0; i < added.size(); ++i) {
            rows.start_row(static_cast<std::int64_t>(i), "2024-06-15");
            rows.add_text(added[i].first);
            rows.add_number(added[i].litres);
            rows.add_text(added[i].last);
        }
        mixed.set_rows(std::move(rows));
        ASSERT_EQ(mixed.rowCount(), static_cast<int>(added.size()));
        for (std::size_t i = 0; i < added.size(); ++i) {
            const int r = static_cast<int>(i);
            EXPECT_EQ(mixed.index(r, 1).data().toString().toStdString(), added[i].first) << i;
            EXPECT_EQ(mixed.index(r, 2).data().toString(), QString::number(added[i].litres, 'f', 1)) << i;
            EXPECT_EQ(mixed.index(r, 3).data().toString().toStdString(), added[i].last) << i;
        }
    }
}

// A date column after the first sorts by the day, a cell without a date ("—", empty) before every
// dated one; the same texts in a text column sort as texts.
TEST_F(HistoryModelTest, DateColumnSortsAsDatesWhileATextColumnSortsAsText) {
    HistoryModel dated({QStringLiteral("Дата"), QStringLiteral("Молоко до"), QStringLiteral("Примечание")},
                       {HistoryCell::Date, HistoryCell::Text}, HistoryModel::Carries::Record, nullptr);
    const std::vector<std::string> shown = {"12.05.2024", "—", "30.01.2023", "01.06.2024", ""};
    HistoryRows rows = dated.make_rows();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // One date for all rows, so set_rows() leaves them as added and the first check can
        // compare with `shown`.
        rows.start_row(static_cast<std::int64_t>(i), "2024-06-15");
        rows.add_text(shown[i]);
        rows.add_text(shown[i]);
    }
    dated.set_rows(std::move(rows));
    EXPECT_EQ(column(dated, 1), (QStringList{"12.05.2024", "—", "30.01.2023", "01.06.2024", ""}));
    // The key turns the day round to year-month-day, "12.05.2024" into "2024-05-12", so that plain
    // text order is date order. Cells without a date get an empty key.
    EXPECT_EQ(column(dated, 1, SORT_KEY_ROLE), (QStringList{"2024-05-12", "", "2023-01-30", "2024-06-01", ""}));
    EXPECT_FALSE(dated.index(0, 2).data(SORT_KEY_ROLE).isValid());
    EXPECT_TRUE(dated.index(0, 2).data(FINAL_TEXT_ROLE).toBool());  // farm data is never translated

    // The two undated cells share the empty key, yet "" comes before "—" although it was added
    // later: equal keys are ordered by the shown text, and descending order reverses that as well.
    // In the text column the dash comes last, since its character code is above the digits.
    struct Case {
        int column;
        Qt::SortOrder order;
        QStringList expected;
    } cases[] = {
        {1, Qt::AscendingOrder, {"", "—", "30.01.2023", "12.05.2024", "01.06.2024"}},
        {1, Qt::DescendingOrder, {"01.06.2024", "12.05.2024", "30.01.2023", "—", ""}},
        {2, Qt::AscendingOrder, {"", "01.06.2024", "12.05.2024", "30.01.2023", "—"}},
    };
    for (const Case& c : cases) {
        // Names the failing case by a number: 10 and 11 are column 1 ascending and descending, 20
        // is column 2 ascending.
        SCOPED_TRACE(c.column * 10 + static_cast<int>(c.order));
        dated.sort(c.column, c.order);
        EXPECT_EQ(column(dated, c.column), c.expected);
    }
}

}  // namespace
}  // namespace korvella
