/*
 * Pins down the texts that pages show for codes, dates, numbers, ages and history records, and the
 * way their tables are filled and sorted. Most checks are parameterized: a struct pairs an input
 * with the expected text and a single assertion runs over the list, so a new case is one more
 * entry. Tests that depend on the current day pin the clock first. Expected labels are the Russian
 * texts themselves, so a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>
#include <limits>
#include <memory>

#include "core/clock.h"
#include "domain/common.h"
#include "ui/common/animal_ui.h"

namespace korvella {
namespace {

using nlohmann::ordered_json;

// ---- label tables ----

std::vector<std::string> codes_of(const LabelTable& table) {
    // Takes the codes in the order of iteration, so comparing the result checks the order of a
    // table as well as its content.
    std::vector<std::string> codes;
    for (const auto& [code, label] : table) codes.push_back(code);
    return codes;
}

TEST(LabelTables, KeepTheOrderPagesListThem) {
    EXPECT_EQ(codes_of(ANIMAL_TYPE_LABELS),
              (std::vector<std::string>{"cow", "heifer", "pregnant_heifer", "bull", "fattening", "calf"}));
    // The last status code is the empty string, which therefore has a label entry of its own.
    EXPECT_EQ(codes_of(STATUS_LABELS),
              (std::vector<std::string>{"open", "inseminated", "pregnant", "dry", "postpartum", "milking",
                                        "vet_control", ""}));
    EXPECT_EQ(codes_of(CALVING_EASE_LABELS),
              (std::vector<std::string>{"normal", "easy", "assisted", "difficult", "surgery"}));
    // This table is checked by its size and last entry only, so a field added to it means changing
    // the count here.
    EXPECT_EQ(HISTORY_FIELD_LABELS.size(), 21u);
    EXPECT_EQ(HISTORY_FIELD_LABELS.entries().back().first, "warnings");
}

// Rebuilds the expected order by hand: the tables are walked one after another and a code is taken
// only where it first appears. A code shared by two tables therefore stands once, at the place the
// earlier table gave it, and "doubtful" follows them all.
TEST(LabelTables, CodeLabelsMergeEveryTableInOrderAndAddDoubtful) {
    std::vector<std::string> expected;
    for (const LabelTable* t :
         {&ANIMAL_TYPE_LABELS, &SEX_LABELS, &STATUS_LABELS, &EVENT_LABELS, &DISPOSAL_LABELS, &METHOD_LABELS,
          &CALVING_EASE_LABELS, &DISEASE_SYSTEM_LABELS, &TREATMENT_OUTCOME_LABELS})
        for (const auto& code : codes_of(*t))
            if (std::find(expected.begin(), expected.end(), code) == expected.end()) expected.push_back(code);
    expected.push_back("doubtful");
    EXPECT_EQ(codes_of(CODE_LABELS), expected);
    EXPECT_EQ(CODE_LABELS.label("sale", ""), "Реализация");
    EXPECT_EQ(CODE_LABELS.label("surgery", ""), "Кесарево сечение");
    // "disposed" (treatment outcome) and "disposal" (event) are distinct codes.
    EXPECT_EQ(CODE_LABELS.label("disposed", ""), "Выбытие");
}

// The code "b" is in both tables: it stays second but takes the label "two", while the new "c"
// goes to the end. An unknown code gives the fallback passed by the caller.
TEST(LabelTables, MergeKeepsPlaceAndTakesLaterLabel) {
    LabelTable table = {{"a", "1"}, {"b", "2"}};
    table.merge(LabelTable{{"b", "two"}, {"c", "3"}});
    EXPECT_EQ(codes_of(table), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(table.label("b", "?"), "two");
    EXPECT_EQ(table.label("zzz", "?"), "?");
}

// ---- parse_user_date ----

struct UserDateCase {
    std::string input;
    // No value means that the field was left blank, which is allowed; a malformed date is an
    // exception instead and is tested separately.
    std::optional<std::string> expected;
};

class ParseUserDate : public ::testing::TestWithParam<UserDateCase> {};

TEST_P(ParseUserDate, GivesIsoDateOrNothing) {
    EXPECT_EQ(parse_user_date(GetParam().input), GetParam().expected);
}

// White space around the date is dropped, including tabs and line ends, and day and month may have
// a single digit. 29.02.2024 is accepted because 2024 is a leap year.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseUserDate,
    ::testing::Values(UserDateCase{" 7.3.2024 ", "2024-03-07"}, UserDateCase{"07.03.2024", "2024-03-07"},
                      UserDateCase{"29.02.2024", "2024-02-29"}, UserDateCase{"\t31.12.1999\n", "1999-12-31"},
                      UserDateCase{"", std::nullopt}, UserDateCase{"   ", std::nullopt}));

class ParseUserDateRefused : public ::testing::TestWithParam<std::string> {};

TEST_P(ParseUserDateRefused, RaisesTheFormatMessage) {
    try {
        parse_user_date(GetParam());
        // Reached only when the input was accepted. The message is compared in full because it is
        // the text for the user; an exception of another type is not caught here and fails the
        // test as well.
        FAIL() << "accepted " << GetParam();
    } catch (const DomainError& e) {
        EXPECT_STREQ(e.what(), "Дата должна быть в формате ДД.ММ.ГГГГ");
    }
}

// The cases cover a two-digit year, ISO order, days that the month lacks (29.02.2023 is not in a
// leap year), surplus digits, a trailing time, slashes, letters, and a day, month or year out of
// range.
INSTANTIATE_TEST_SUITE_P(Refused, ParseUserDateRefused,
                         ::testing::Values("07.03.24", "2024-03-07", "31.04.2024", "30.02.2024", "29.02.2023",
                                           "007.03.2024", "07.03.2024 10:00", "7/3/2024", "07.03.02024",
                                           "a.b.cdef", "00.01.2024", "01.13.2024", "01.01.0000"));

// ---- display_date / display_code ----

struct DisplayCase {
    // Typed as a database cell, so null, text, integer and real inputs can share one list.
    Value input;
    std::string expected;
};

class DisplayDate : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayDate, Shows) { EXPECT_EQ(display_date(GetParam().input), GetParam().expected); }

// Null, empty text and zero all show as a dash. A stored time is cut off and unpadded ISO parts
// are accepted, while text that is no real date, such as 2024-02-30, is shown as stored. The
// integer 20240307 is not taken for a date.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayDate,
                         ::testing::Values(DisplayCase{nullptr, "—"}, DisplayCase{std::string(), "—"},
                                           DisplayCase{std::int64_t{0}, "—"}, DisplayCase{0.0, "—"},
                                           DisplayCase{std::string("2024-03-07"), "07.03.2024"},
                                           DisplayCase{std::string("2024-05-01 10:20:30"), "01.05.2024"},
                                           DisplayCase{std::string("2024-3-7"), "07.03.2024"},
                                           DisplayCase{std::string("скоро"), "скоро"},
                                           DisplayCase{std::string("2024-02-30"), "2024-02-30"},
                                           DisplayCase{std::int64_t{20240307}, "20240307"},
                                           DisplayCase{1.5, "1.5"}));

class DisplayCode : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCode, Shows) { EXPECT_EQ(display_code(GetParam().input), GetParam().expected); }

// Unlike with dates, zero is a value here and shows as "0". A text that is not a known code, such
// as a tag, passes through unchanged, and a real number keeps its ".0".
INSTANTIATE_TEST_SUITE_P(Cases, DisplayCode,
                         ::testing::Values(DisplayCase{nullptr, "—"}, DisplayCase{std::string(), "—"},
                                           DisplayCase{std::string("doubtful"), "Сомнительная"},
                                           DisplayCase{std::string("pregnant_heifer"), "Нетель"},
                                           DisplayCase{std::string("vet_control"), "Под ветконтролем"},
                                           DisplayCase{std::string("B-12"), "B-12"},
                                           DisplayCase{std::int64_t{0}, "0"},
                                           DisplayCase{std::int64_t{12}, "12"}, DisplayCase{12.0, "12.0"}));

// ---- number_text ----

struct NumberCase {
    double value;
    std::string expected;
};

class NumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, ShortestRoundTrip) { EXPECT_EQ(number_text(GetParam().value), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, NumberText,
                         ::testing::Values(NumberCase{12.0, "12.0"}, NumberCase{0.0, "0.0"},
                                           NumberCase{-0.0, "-0.0"}, NumberCase{0.1, "0.1"},
                                           NumberCase{12.5, "12.5"}, NumberCase{-3.25, "-3.25"},
                                           NumberCase{0.1 + 0.2, "0.30000000000000004"},
                                           NumberCase{1234567.0, "1234567.0"},
                                           NumberCase{1e15, "1000000000000000.0"}, NumberCase{1e16, "1e+16"},
                                           NumberCase{1.5e-5, "1.5e-05"}, NumberCase{0.0001, "0.0001"},
                                           NumberCase{2.5e300, "2.5e+300"}));

// ---- format_history_details ----

struct DetailsCase {
    std::string stored;
    std::string expected;
};

class HistoryDetails : public ::testing::TestWithParam<DetailsCase> {};

TEST_P(HistoryDetails, RendersStoredText) {
    EXPECT_EQ(format_history_details(GetParam().stored), GetParam().expected);
}

// Keys become field labels and known codes become their labels, so "sale" reads as a word. Keys
// without a label of their own, such as "calves", share one general label. List items are joined
// with the same "; " as fields, and empty text, null and an empty list show as a dash.
INSTANTIATE_TEST_SUITE_P(
    Examples, HistoryDetails,
    ::testing::Values(
        DetailsCase{R"({"changes": {"breed": {"before": "", "after": "Голштинская"}}})",
                    "Изменения: Порода: было: —; стало: Голштинская"},
        DetailsCase{R"({"result": "pregnant", "next_check_date": null})",
                    "Результат: Стельная; Следующая проверка: —"},
        DetailsCase{R"({"method": "natural", "bull_tag": "B-12"})", "Метод: Естественная охота; Бык: B-12"},
        DetailsCase{R"({"type": "sale", "reason": "Продажа"})",
                    "Дополнительно: Реализация; Дополнительно: Продажа"},
        DetailsCase{R"({"calves": [12, 13], "warnings": []})", "Дополнительно: 12; 13; Предупреждения: —"}));

// Text that is not JSON is shown as it is, and a bare JSON string is treated as a code. Objects
// inside a list are written out one after another with the usual separator, so two calves read as
// a single run of fields.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, HistoryDetails,
    ::testing::Values(
        DetailsCase{"not json at all", "not json at all"}, DetailsCase{"", "—"}, DetailsCase{"null", "—"},
        DetailsCase{"{}", "—"}, DetailsCase{"[]", "—"}, DetailsCase{R"("cow")", "Корова"},
        // stored order, not alphabetical
        DetailsCase{R"({"tag": "7", "animal_type": "cow", "birth_date": "2023-01-05"})",
                    "Бирка: 7; Категория: Корова; Дата рождения: 05.01.2023"},
        DetailsCase{R"({"note": true, "source": false})", "Примечание: да; Источник: нет"},
        // a changed date is shown as stored under before/after
        DetailsCase{R"({"changes": {"birth_date": {"before": "2023-01-05", "after": "2023-02-01"}}})",
                    "Изменения: Дата рождения: было: 2023-01-05; стало: 2023-02-01"},
        DetailsCase{R"({"arrival_date": "someday"})", "Дата поступления: someday"},
        DetailsCase{
            R"({"weight": 41.0, "calves": [{"tag": "C-1", "sex": "female"}, {"tag": "C-2", "sex": "male"}]})",
            "Дополнительно: 41.0; Дополнительно: Бирка: C-1; Пол: Самка; Бирка: C-2; Пол: Самец"},
        DetailsCase{R"({"changes": {}})", "Изменения: —"}));

TEST(HistoryDetailsValue, DetailsNestedDeeperThanTheReaderTakesShowAsTheirText) {
    // A restored database is outside input: a million nested arrays must not overflow the stack.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    // The text is well-formed JSON, yet it comes back unchanged: the depth limit leads to the same
    // fallback as text that cannot be parsed. A plain "[]" would show as a dash.
    EXPECT_EQ(format_history_details(deep), deep);
}

// The function takes a parsed record as well as a database cell. Text in a cell is parsed as JSON
// first, while an integer cell is simply shown as its number.
TEST(HistoryDetailsValue, AcceptsParsedRecordsAndCells) {
    EXPECT_EQ(format_history_details(ordered_json::parse(R"({"result": "doubtful"})")),
              "Результат: Сомнительная");
    EXPECT_EQ(format_history_details(ordered_json()), "—");
    EXPECT_EQ(format_history_details(Value{nullptr}), "—");
    EXPECT_EQ(format_history_details(Value{std::string(R"({"sex": "male"})")}), "Пол: Самец");
    EXPECT_EQ(format_history_details(Value{std::int64_t{5}}), "5");
}

// ---- age_text / lactation_days ----

struct DayCase {
    std::string today;
    // A database cell, so that a missing date can be passed as null and a malformed one as text.
    Value date;
    std::string expected;
};

class AgeText : public ::testing::TestWithParam<DayCase> {};

TEST_P(AgeText, CountsWholeMonths) {
    // The pin has to exist before the call, because the function takes the current day from the
    // clock, and it lasts until the end of this case.
    clock::Pinned pin(GetParam().today);
    EXPECT_EQ(age_text(GetParam().date), GetParam().expected);
}

// A month counts once its day is reached: born on 10 March 2022, the animal is 23 months old on 9
// March 2024 and 2 years 0 months a day later. From 24 months on the text splits into years and
// months, so 43 months read as 3 years 7 months. A future birth gives 0, and a missing or
// unreadable date a dash.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgeText,
    ::testing::Values(DayCase{"2024-03-10", std::string("2023-04-10"), "11 мес."},
                      DayCase{"2024-03-30", std::string("2024-01-31"),
                              "1 мес."},  // the 31st: last month not yet full
                      DayCase{"2024-03-31", std::string("2024-01-31"), "2 мес."},
                      DayCase{"2024-03-10", std::string("2022-03-10"), "2 г. 0 мес."},
                      DayCase{"2024-03-09", std::string("2022-03-10"), "23 мес."},
                      DayCase{"2025-10-15", std::string("2022-03-01 08:00:00"), "3 г. 7 мес."},
                      DayCase{"2024-03-10", std::string("2024-06-01"), "0 мес."},  // born in the future
                      DayCase{"2024-03-10", std::string("2024-03-10"), "0 мес."},
                      DayCase{"2024-03-10", nullptr, "—"}, DayCase{"2024-03-10", std::string(""), "—"},
                      DayCase{"2024-03-10", std::string("весной"), "—"}));

class LactationDays : public ::testing::TestWithParam<DayCase> {};

TEST_P(LactationDays, CountsDaysSinceCalving) {
    clock::Pinned pin(GetParam().today);
    EXPECT_EQ(lactation_days(GetParam().date), GetParam().expected);
}

// The day of calving counts as 0. From 28 February to 10 March 2024 there are 11 days because of
// the leap day. A calving in the future gives 0 rather than a negative count, and a date with
// month 13 gives a dash.
INSTANTIATE_TEST_SUITE_P(Cases, LactationDays,
                         ::testing::Values(DayCase{"2024-03-10", std::string("2024-03-10"), "0"},
                                           DayCase{"2024-03-10", std::string("2024-02-28"), "11"},
                                           DayCase{"2025-03-10", std::string("2024-03-10"), "365"},
                                           DayCase{"2024-03-10", std::string("2024-03-20"), "0"},
                                           DayCase{"2024-03-10", nullptr, "—"},
                                           DayCase{"2024-03-10", std::string("2024-13-01"), "—"}));

// ---- table / fill_table ----

std::vector<std::string> column_texts(const QTableWidget& t, int column) {
    // A cell without an item reads as empty text, so this helper cannot tell it from an item whose
    // text is empty.
    std::vector<std::string> out;
    for (int r = 0; r < t.rowCount(); ++r)
        out.push_back(t.item(r, column) ? t.item(r, column)->text().toStdString() : "");
    return out;
}

TEST(Table, IsReadOnlyWithRowSelection) {
    // The table is created without a parent, so the test owns it and frees it through the pointer.
    std::unique_ptr<QTableWidget> t(table({"Дата", "Бирка", "Литры"}));
    EXPECT_EQ(t->rowCount(), 0);
    ASSERT_EQ(t->columnCount(), 3);
    EXPECT_EQ(t->horizontalHeaderItem(1)->text(), "Бирка");
    EXPECT_EQ(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(t->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(t->alternatingRowColors());
    EXPECT_TRUE(t->horizontalHeader()->stretchLastSection());
}

// The first column is ordered as dates, not as characters: by characters 31.01.2024 would come
// first in descending order, but it stands last. The second column shows stability, since the
// three rows of 15.06.2024 keep their order a, c, e.
TEST(FillTable, NewTableStandsInDescendingDateOrderOfFirstColumnStably) {
    std::unique_ptr<QTableWidget> t(table({"Дата", "Бирка"}));
    fill_table(t.get(), {{std::string("15.06.2024"), std::string("a")},
                         {std::string("31.01.2024"), std::string("b")},
                         {std::string("15.06.2024"), std::string("c")},
                         {std::string("01.12.2024"), std::string("d")},
                         {std::string("15.06.2024"), std::string("e")}});
    EXPECT_EQ(column_texts(*t, 0), (std::vector<std::string>{"01.12.2024", "15.06.2024", "15.06.2024",
                                                             "15.06.2024", "31.01.2024"}));
    EXPECT_EQ(column_texts(*t, 1), (std::vector<std::string>{"d", "a", "c", "e", "b"}));
    // Sorting is on again after the fill, so a click on a header can reorder the rows.
    EXPECT_TRUE(t->isSortingEnabled());
}

TEST(FillTable, WritesCellTextsAndItemFlags) {
    std::unique_ptr<QTableWidget> t(table({"A", "B", "C", "D"}));
    // One row with text, an integer, a real number and null, to show how each type is written;
    // null becomes an empty cell.
    fill_table(t.get(), {{std::string("x"), std::int64_t{7}, 12.0, nullptr}});
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(column_texts(*t, 1), std::vector<std::string>{"7"});
    EXPECT_EQ(column_texts(*t, 2), std::vector<std::string>{"12.0"});
    EXPECT_EQ(column_texts(*t, 3), std::vector<std::string>{""});
    // The flags are compared as a whole, so an item that became editable or draggable would fail
    // here.
    EXPECT_EQ(t->item(0, 0)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

TEST(FillTable, NumbersSortAsTextAndARefillReplacesOldCells) {
    std::unique_ptr<QTableWidget> t(table({"Бирка", "Примечание"}));
    fill_table(t.get(), {{std::string("old"), std::string("stale note")}});
    // These rows have one cell for two columns, so the second column shows whether anything of the
    // first fill was left behind.
    fill_table(t.get(), {{std::int64_t{9}}, {std::int64_t{10}}, {std::int64_t{100}}});
    // character order: "9" > "100" > "10"
    EXPECT_EQ(column_texts(*t, 0), (std::vector<std::string>{"9", "100", "10"}));
    EXPECT_EQ(column_texts(*t, 1), (std::vector<std::string>{"", "", ""}));
}

TEST(FillTable, KeepsTheSortTheUserChose) {
    std::unique_ptr<QTableWidget> t(table({"Бирка", "Литры"}));
    fill_table(t.get(), {{std::string("a"), std::string("2")}, {std::string("b"), std::string("1")}});
    // Stands for the user's click on a header. The refill has to be ordered by this column too:
    // "d" holds 0 and so comes before "c" with 3.
    t->sortItems(1, Qt::AscendingOrder);
    fill_table(t.get(), {{std::string("c"), std::string("3")}, {std::string("d"), std::string("0")}});
    EXPECT_EQ(column_texts(*t, 0), (std::vector<std::string>{"d", "c"}));
}

}  // namespace
}  // namespace korvella
