/*
 * Drives the milk page through its form widgets, then checks the rows in the store, the history
 * tables and summary cards, and the message boxes recorded in place of real dialogs. The fixture
 * builds the page on first use, so rows inserted before a test touches a form are read by the
 * first refresh; rows written straight to the database later need page().refresh() to show.
 * Refused saves are proved by comparing snapshots of the store taken before and after.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/dialog_answers.h"
#include "support/herd_fixture.h"
#include "support/page_fixture.h"
#include "ui/common/dialogs.h"
#include "ui/milk/milk_page.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/table_copy.h"

namespace korvella {
namespace {

// Owns one page per test and records what it shows. The order of boxes and change announcements
// can be checked because both leave a trace: shown grows with each box, and boxes_at_change notes
// its length whenever the page emits data_changed.
class MilkPageTest : public testing::HerdTest {
  protected:
    void TearDown() override {
        page_.reset();
        testing::use_russian_interface(false);
        HerdTest::TearDown();
    }

    // Builds the page on the first call and returns the same one afterwards. control() and daily()
    // come through here too, so even reading a field can trigger the build; a test that needs
    // certain rows in place for the first refresh must insert them earlier.
    MilkPage& page() {
        if (!page_) {
            page_ = std::make_unique<MilkPage>(db());
            page_->refresh();  // as the window does when it first shows the page
            // How many boxes had been shown when the page announced a save.
            QObject::connect(page_.get(), &DataPage::data_changed,
                             [this] { boxes_at_change.push_back(shown.size()); });
        }
        return *page_;
    }
    const ControlForm& control() { return page().control_form(); }
    const DailyForm& daily() { return page().daily_form(); }

    void set_milkings(double morning, double midday, double evening) {
        control().morning->setValue(morning);
        control().midday->setValue(midday);
        control().evening->setValue(evening);
    }
    // Writes a day straight to the store, past the form and its checks, so a test can have zero
    // cows or a sanitary reject. Farm use takes total minus sanitary: 100 with a reject of 10
    // gives 90. With no cows the average is set to 0 instead of dividing.
    void insert_daily(const std::string& date, double total, std::int64_t cows, double sanitary = 0) {
        db().execute(
            "INSERT INTO milk_daily(event_date, total_milk, milking_cows, avg_per_cow, farm_use, realized, "
            "sanitary_reject, note, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, ?, '', ?, ?)",
            {date, total, cows, cows > 0 ? total / static_cast<double>(cows) : 0.0, total - sanitary,
             sanitary, Database::now(), Database::now()});
    }
    static int rows(const QTableView* table) { return table->model()->rowCount(); }
    static QString cell(const QTableView* table, int r, int c) {
        return table->model()->index(r, c).data().toString();
    }
    static QStringList column(const QTableView* table, int c) { return testing::column_texts(table, c); }
    static QStringList row(const QTableView* table, int r) { return testing::row_texts(table, r); }
    QStringList card_values() {
        return {page().summary_card(0)->value()->text(), page().summary_card(1)->value()->text(),
                page().summary_card(2)->value()->text()};
    }
    // Emits the view's signal directly instead of sending mouse events, so the table need not be
    // visible or laid out. The row is made current first, as a real double click would do.
    static void double_click(QTableView* table, int r) {
        const QModelIndex index = table->model()->index(r, 1);
        table->setCurrentIndex(index);
        emit table->doubleClicked(index);
    }
    // The one box shown: a warning with `text`, titled with the program's name.
    void expect_only_warning(const QString& text) {
        // ASSERT_EQ returns from this helper only, and the calling test goes on. The count must be
        // exactly one, so a test that provokes a second warning clears shown in between.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, dialogs::Kind::Warning);
        EXPECT_EQ(shown[0].title, QStringLiteral("Korvella 305"));
        EXPECT_EQ(shown[0].text, text);
    }

    testing::DialogAnswers answers;
    std::vector<dialogs::MessageRequest>& shown = answers.messages;
    std::vector<std::size_t> boxes_at_change;

  private:
    std::unique_ptr<MilkPage> page_;
};

// The only animal is a heifer, which the cow list leaves out. Milkings of 10 and 8 would pass on
// their own, so the missing cow is the one cause of the refusal.
TEST_F(MilkPageTest, ControlSaveWithNoCowWarnsAndWritesNothing) {
    add_animal("H-1", "heifer");
    set_milkings(10, 8, 0);
    const std::string before = snapshot();
    control().save->click();
    expect_only_warning(QStringLiteral("Сначала добавьте корову или выберите её в списке"));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(control().cow->count(), 0);
}

TEST_F(MilkPageTest, ControlRefusalsKeepTheFormAndWriteNothing) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        QString message;
    };
    // Each case breaks one rule. The archived cow has to come last: she is the only animal and
    // nothing brings her back, so a later case could not reach its own refusal.
    const std::vector<Case> cases = {
        {"one milking", [this] { set_milkings(10, 0, 0); },
         QStringLiteral("Для контрольного доения укажите минимум два доения")},
        {"total-only without a sum", [this] { control().total_only->setChecked(true); },
         QStringLiteral("Укажите суточную сумму молока")},
        {"cow archived since the list was read",
         [this] {
             set_milkings(10, 8, 0);
             // The page isn't refreshed after the disposal, so the list still offers the cow and
             // the refusal has to come from the save.
             dispose(control().cow->currentData().toLongLong());
         },
         QStringLiteral("Архивному животному нельзя записать доение")},
    };
    add_animal("C-1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page().clear_control();
        c.prepare();
        control().note->setText(QStringLiteral("утро с опозданием"));
        shown.clear();
        // Taken after prepare(), because the archiving case itself changes the store.
        const std::string before = snapshot();
        control().save->click();
        expect_only_warning(c.message);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(control().note->text(), QStringLiteral("утро с опозданием"));
        EXPECT_EQ(rows(control().history), 0);
    }
}

// Follows one save from the form to the store, the history and the copied text. A milking left at
// zero doesn't count as done, so 10, 0 and 8.5 are just the two milkings required, and they add up
// to 18.5.
TEST_F(MilkPageTest, TwoMilkingsStoreTheirSumThenTheNoteIsClearedAndTheBoxComesLast) {
    const auto cow = add_animal("C-1");
    page().control_form().date->setDate(QDate(2024, 6, 10));
    set_milkings(10.0, 0.0, 8.5);
    EXPECT_DOUBLE_EQ(control().daily_total->value(), 18.5);
    EXPECT_TRUE(control().daily_total->isReadOnly());
    control().note->setText(QStringLiteral("  после отёла  "));
    control().save->click();

    const auto stored = db().fetchone("SELECT * FROM milk_controls");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->integer("animal_id"), cow);
    EXPECT_EQ(stored->text("event_date"), "2024-06-10");
    EXPECT_DOUBLE_EQ(stored->real("daily_total"), 18.5);
    EXPECT_EQ(stored->text("note"), "после отёла");
    // One announcement, made while no box had been shown yet: listeners hear of the save before
    // the message box opens, so they don't wait for the user to close it.
    EXPECT_EQ(boxes_at_change, std::vector<std::size_t>{0});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, dialogs::Kind::Information);
    EXPECT_EQ(shown[0].text, QStringLiteral("Контрольное доение сохранено"));
    EXPECT_TRUE(control().note->text().isEmpty());
    EXPECT_DOUBLE_EQ(control().morning->value(), 10.0);
    EXPECT_EQ(row(control().history, 0),
              (QStringList{"10.06.2024", "C-1", "", "10.0", "0.0", "8.5", "18.5", "после отёла"}));
    control().history->selectRow(0);
    EXPECT_EQ(selected_block_text(control().history),
              QStringLiteral("10.06.2024\tC-1\t\t10.0\t0.0\t8.5\t18.5\tпосле отёла"));
}

// Switching to total-only zeroes and disables the milkings but leaves their sum, 18.5, open for
// editing. Switching back makes the sum derived again, and since the milkings are now zero it
// drops to 0 rather than returning to 18.5.
TEST_F(MilkPageTest, TotalOnlyModeKeepsTheLastSumAndStoresZeroMilkings) {
    add_animal("C-1");
    set_milkings(10.0, 8.5, 0.0);
    control().total_only->setChecked(true);
    for (QDoubleSpinBox* milking : {control().morning, control().midday, control().evening}) {
        EXPECT_FALSE(milking->isEnabled());
        EXPECT_EQ(milking->value(), 0.0);
    }
    EXPECT_DOUBLE_EQ(control().daily_total->value(), 18.5);
    EXPECT_FALSE(control().daily_total->isReadOnly());
    control().save->click();
    const auto stored = db().fetchone("SELECT morning, midday, evening, daily_total FROM milk_controls");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->real("morning") + stored->real("midday") + stored->real("evening"), 0.0);
    EXPECT_DOUBLE_EQ(stored->real("daily_total"), 18.5);

    control().total_only->setChecked(false);
    EXPECT_TRUE(control().morning->isEnabled());
    EXPECT_TRUE(control().daily_total->isReadOnly());
    EXPECT_EQ(control().daily_total->value(), 0.0);
}

// The form keeps its cow and date after a save, so the second save meets the same pair. One row
// remains, with 12 + 9 + 7 = 28 in column 6, the daily total.
TEST_F(MilkPageTest, ResavingTheSameCowAndDateReplacesTheRecord) {
    add_animal("C-1");
    set_milkings(10, 8, 0);
    control().save->click();
    set_milkings(12, 9, 7);
    control().save->click();
    EXPECT_EQ(count("milk_controls"), 1);
    ASSERT_EQ(rows(control().history), 1);
    EXPECT_EQ(cell(control().history, 0, 6), QStringLiteral("28.0"));
}

TEST_F(MilkPageTest, LoadingAControlRecordPicksTheModeFromItsFigures) {
    struct Case {
        double morning, midday, evening, total;
        bool total_only;
    };
    // The mode follows from how many milkings are above zero: with none or one the record opens as
    // total-only, with two or three it opens by milkings. So a lone 10 is shown by its total of
    // 18.5, while 10 and 8.5 are shown as two milkings.
    const std::vector<Case> cases = {
        {0, 0, 0, 18.5, true},
        {10, 0, 0, 18.5, true},
        {10, 0, 8.5, 18.5, false},
        {10, 6, 2.5, 18.5, false},
    };
    const auto first = add_animal("C-1");
    const auto second = add_animal("C-2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.morning);
        db().execute("DELETE FROM milk_controls");
        db().execute(
            "INSERT INTO milk_controls(animal_id, event_date, morning, midday, evening, daily_total, note, "
            "created_at) VALUES (?, '2024-05-02', ?, ?, ?, ?, 'запись', '2024-05-02 08:00:00')",
            {second, c.morning, c.midday, c.evening, c.total});
        page().refresh();
        // The other cow is selected first, so finding the second one selected afterwards proves
        // that the double click changed it.
        control().cow->setCurrentIndex(control().cow->findData(QVariant::fromValue<qint64>(first)));
        double_click(control().history, 0);
        EXPECT_EQ(control().total_only->isChecked(), c.total_only);
        EXPECT_DOUBLE_EQ(control().daily_total->value(), 18.5);
        EXPECT_EQ(control().date->date(), QDate(2024, 5, 2));
        EXPECT_EQ(control().cow->currentData().toLongLong(), second);
        EXPECT_EQ(control().note->text(), QStringLiteral("запись"));
        if (!c.total_only) {
            EXPECT_DOUBLE_EQ(control().morning->value(), c.morning);
        }
    }
}

// The archived cow is absent from the list, so her record can't select her. The cow already chosen
// stays, while the record's figures are still loaded, here a total of 18.
TEST_F(MilkPageTest, LoadingARecordOfAnArchivedCowKeepsTheSelection) {
    const auto kept = add_animal("C-1");
    const auto gone = add_animal("C-2");
    db().execute(
        "INSERT INTO milk_controls(animal_id, event_date, morning, midday, evening, daily_total, note, "
        "created_at) "
        "VALUES (?, '2024-05-02', 10, 8, 0, 18, '', '2024-05-02 08:00:00')",
        {gone});
    dispose(gone);
    page();
    ASSERT_EQ(control().cow->count(), 1);
    ASSERT_EQ(rows(control().history), 1);  // past records of archived cows stay listed
    double_click(control().history, 0);
    EXPECT_EQ(control().cow->currentData().toLongLong(), kept);
    EXPECT_DOUBLE_EQ(control().daily_total->value(), 18.0);
}

// Tags are ordered as text, so 10, 11 and 12 come before 9. Herd and group appear only when the
// animal has them, and the heifer and the disposed cow are left out.
TEST_F(MilkPageTest, CowListShowsActiveCowsInTagOrderAndKeepsTheSelection) {
    testing::use_russian_interface(true);
    insert_animal({.tag = "9", .herd_no = "2", .group_name = "Дойная-1"});
    insert_animal({.tag = "10", .group_name = "Сухостой"});
    insert_animal({.tag = "11", .herd_no = "3"});
    insert_animal({.tag = "12"});
    insert_animal({.tag = "13", .animal_type = "heifer"});
    insert_animal({.tag = "14", .is_disposed = true});
    QStringList items;
    for (int i = 0; i < control().cow->count(); ++i) items << control().cow->itemText(i);
    EXPECT_EQ(items, (QStringList{"№ 10 — группа Сухостой", "№ 11 — стадо 3", "№ 12",
                                  "№ 9 — стадо 2, группа Дойная-1"}));
    // Index 2 is tag 12. The new tag 0 sorts to the front and pushes it to index 3, so the
    // selection has to follow the cow and not the position.
    control().cow->setCurrentIndex(2);
    insert_animal({.tag = "0"});
    page().refresh();
    EXPECT_EQ(control().cow->currentText(), QStringLiteral("№ 12"));
}

TEST_F(MilkPageTest, CowListIsInTheInterfaceLanguageAfterARefresh) {
    insert_animal({.tag = "9", .herd_no = "2", .group_name = "Дойная-1"});
    set_runtime_language("kk");
    page().refresh();
    EXPECT_EQ(control().cow->itemText(0), QStringLiteral("№ 9 — табын 2, топ Дойная-1"));
}

// Dates are shown as dd.MM.yyyy, and sorting that text newest first would put 31.01.2024 above
// 15.06.2024. The expected order follows the real dates, and cows milked on the same day stand by
// tag, A before B.
TEST_F(MilkPageTest, HistoriesStandNewestFirstNotByDayOfMonth) {
    const auto a = add_animal("A");
    const auto b = add_animal("B");
    for (const auto& [animal, date] : std::vector<std::pair<std::int64_t, std::string>>{
             {b, "2024-01-31"}, {a, "2024-06-15"}, {b, "2024-06-15"}, {a, "2023-12-31"}})
        db().execute(
            "INSERT INTO milk_controls(animal_id, event_date, morning, midday, evening, daily_total, note, "
            "created_at) VALUES (?, ?, 5, 5, 0, 10, '', ?)",
            {animal, date, Database::now()});
    for (const char* date : {"2024-01-31", "2024-06-15", "2023-12-31"}) insert_daily(date, 100, 10);
    page();
    EXPECT_EQ(column(control().history, 0),
              (QStringList{"15.06.2024", "15.06.2024", "31.01.2024", "31.12.2023"}));
    EXPECT_EQ(column(control().history, 1), (QStringList{"A", "B", "B", "A"}));
    EXPECT_EQ(column(daily().history, 0), (QStringList{"15.06.2024", "31.01.2024", "31.12.2023"}));
    control().history->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(cell(control().history, 0, 0), QStringLiteral("31.12.2023"));
    control().history->sortByColumn(1, Qt::AscendingOrder);  // by tag, dates kept in order within
    EXPECT_EQ(column(control().history, 0),
              (QStringList{"31.12.2023", "15.06.2024", "31.01.2024", "15.06.2024"}));
    page().refresh();  // a refill keeps the order the user chose
    EXPECT_EQ(column(control().history, 1), (QStringList{"A", "A", "B", "B"}));
}

// A history is read again only when the store changed: what another page or the phone wrote,
// even a tag renamed in place, shows at the next refresh.
TEST_F(MilkPageTest, ARefreshShowsWhatChangedElsewhereInTheStore) {
    const auto a = add_animal("A");
    page();
    EXPECT_EQ(rows(control().history), 0);
    db().execute(
        "INSERT INTO milk_controls(animal_id, event_date, morning, midday, evening, daily_total, note, "
        "created_at) VALUES (?, '2024-06-15', 5, 5, 0, 10, '', ?)",
        {a, Database::now()});
    insert_daily("2024-06-15", 100, 10);
    page().refresh();
    EXPECT_EQ(column(control().history, 1), QStringList{"A"});
    EXPECT_EQ(rows(daily().history), 1);
    // No milk record is touched here, only the animal's row, so the history has to notice changes
    // to the animals whose tags it shows.
    db().execute("UPDATE animals SET tag = 'Z' WHERE id = ?", {a});
    page().refresh();
    EXPECT_EQ(column(control().history, 1), QStringList{"Z"});
}

// After a few changed rows the history is mended in place; it must show exactly what a page filled
// afresh shows, in the same order, whatever the change and whatever column it is sorted by.
TEST_F(MilkPageTest, AMendedHistoryEqualsOneFilledAfresh) {
    const auto a = add_animal("A"), b = add_animal("B"), c = add_animal("C");
    const auto milking = [&](std::int64_t cow, const std::string& date, double total) {
        db().execute(
            "INSERT OR REPLACE INTO milk_controls(animal_id, event_date, morning, midday, evening, daily_total, "
            "note, created_at) VALUES (?, ?, ?, 0, 0, ?, '', ?)",
            {cow, date, total, total, Database::now()});
    };
    for (const auto cow : {a, b, c})
        for (const char* date : {"2024-05-01", "2024-06-01", "2024-07-01"}) milking(cow, date, 10.0 + cow);
    page();
    // The changes pile up in one store, each applied to what the earlier ones left, so their order
    // is part of the test. Cow C, for one, gets a new milking before she is deleted.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a new milking between others", [&] { milking(b, "2024-06-15", 21.5); }},
        {"a new milking on a shown day", [&] { milking(c, "2024-06-15", 7); }},
        {"a milking replaced", [&] { milking(a, "2024-06-01", 30); }},
        {"a milking deleted",
         [&] { db().execute("DELETE FROM milk_controls WHERE animal_id = ? AND event_date = '2024-05-01'", {b}); }},
        {"a tag renamed", [&] { db().execute("UPDATE animals SET tag = 'AA', herd_no = '7' WHERE id = ?", {a}); }},
        {"a cow deleted with her milkings", [&] { db().execute("DELETE FROM animals WHERE id = ?", {c}); }},
        {"a note written", [&] { db().execute("UPDATE milk_controls SET note = 'поздно' WHERE animal_id = ?", {b}); }},
        {"a milking with a date of text", [&] { milking(b, "не дата", 3); }},
        {"nothing the history shows", [&] { db().set_setting("x", "y"); }},
    };
    // Each change is mended under another sort column: the date, the tag, a number.
    const std::array<int, 3> sort_columns = {0, 1, 4};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& [name, change] = changes[i];
        // Nine changes over three columns use each column three times: changes 0, 3 and 6 run
        // under the date, 1, 4 and 7 under the tag, 2, 5 and 8 under column 4. That is the midday
        // figure, zero in every row here, so the whole order then depends on how ties fall.
        const int sorted_by = sort_columns[i % sort_columns.size()];
        const Qt::SortOrder order = sorted_by == 0 ? Qt::DescendingOrder : Qt::AscendingOrder;
        // Sorting keeps the previous order among equal rows. Going back to newest first each time
        // gives this table the same starting order as the fresh page; otherwise the two could
        // differ in their ties.
        control().history->sortByColumn(0, Qt::DescendingOrder);  // no earlier order behind the ties
        control().history->sortByColumn(sorted_by, order);
        change();
        page().refresh();
        MilkPage fresh(db());
        fresh.refresh();
        fresh.control_form().history->sortByColumn(sorted_by, order);
        ASSERT_EQ(rows(control().history), rows(fresh.control_form().history)) << name;
        for (int r = 0; r < rows(control().history); ++r)
            EXPECT_EQ(row(control().history, r), row(fresh.control_form().history, r)) << name << ", row " << r;
    }
}

// The total is farm use plus realized, 120 + 380 = 500, and the average divides it by the cows,
// 500 / 25 = 20.0; with no cows it shows 0.0. The two refused saves break one rule each: first 500
// litres with no cows, then 25 cows with no milk.
TEST_F(MilkPageTest, DailyFormDerivesTotalAndAverage) {
    daily().farm_use->setValue(120.0);
    daily().realized->setValue(380.0);
    EXPECT_DOUBLE_EQ(daily().total->value(), 500.0);
    EXPECT_TRUE(daily().total->isReadOnly());
    daily().milking_cows->setValue(25);
    EXPECT_EQ(daily().average->text(), QStringLiteral("20.0 л"));
    daily().milking_cows->setValue(0);
    EXPECT_EQ(daily().average->text(), QStringLiteral("0.0 л"));

    const std::string before = snapshot();
    daily().save->click();
    expect_only_warning(QStringLiteral("Количество дойных коров должно быть больше нуля"));
    EXPECT_EQ(snapshot(), before);

    shown.clear();
    daily().farm_use->setValue(0.0);
    daily().realized->setValue(0.0);
    daily().milking_cows->setValue(25);
    daily().save->click();
    expect_only_warning(QStringLiteral("Общий удой должен быть больше нуля"));
    EXPECT_EQ(snapshot(), before);
}

// The second save is for the same date, so it overwrites the first: 120 + 480 = 600 litres over 25
// cows is 24.0. With a single day in the store, the latest day, the week and the month all give
// that same value.
TEST_F(MilkPageTest, DailySaveReplacesTheDayAndUpdatesTheCards) {
    daily().date->setDate(QDate(2024, 6, 14));
    daily().farm_use->setValue(120.0);
    daily().realized->setValue(380.0);
    daily().milking_cows->setValue(25);
    daily().note->setPlainText(QStringLiteral(" жара "));
    daily().save->click();
    daily().realized->setValue(480.0);
    daily().save->click();

    EXPECT_EQ(count("milk_daily"), 1);
    const auto stored = db().fetchone("SELECT * FROM milk_daily");
    EXPECT_DOUBLE_EQ(stored->real("total_milk"), 600.0);
    EXPECT_DOUBLE_EQ(stored->real("avg_per_cow"), 24.0);
    EXPECT_EQ(stored->text("note"), "жара");
    EXPECT_EQ(row(daily().history, 0),
              (QStringList{"14.06.2024", "600.0", "25", "24.0", "120.0", "480.0", "жара"}));
    EXPECT_EQ(card_values(), (QStringList{"24.0 л", "24.0 л", "24.0 л"}));
    EXPECT_EQ(shown.back().text, QStringLiteral("Суточный учёт молока сохранён"));
    EXPECT_EQ(daily().note->toPlainText(), QStringLiteral(" жара "));  // the form keeps its values
}

// The cards divide total litres by total cow-days instead of averaging the daily averages. For
// April those are 30, 22 and 20, whose mean would be 24.0, while the expected figure is 22.5. The
// row for 31 March, at 100 litres a cow, lies outside both periods and would raise the month's
// figure if it were counted.
TEST_F(MilkPageTest, CardsWeighWeekAndMonthOfTheLatestDayByCowCounts) {
    EXPECT_EQ(card_values(), (QStringList{"0.0 л", "0.0 л", "0.0 л"}));
    insert_daily("2024-03-31", 1000, 10);
    insert_daily("2024-04-23", 300, 10);
    insert_daily("2024-04-28", 440, 20);
    insert_daily("2024-04-30", 500, 25);
    page().refresh();
    // Week 24-30 April: 940 l over 45 cow-days; month: 1240 l over 55.
    EXPECT_EQ(card_values(), (QStringList{"20.0 л", "20.9 л", "22.5 л"}));
}

// The stored total is 100 with 10 rejected, so insert_daily put 90 in farm use. Loading rebuilds
// the total from farm use and realized, giving 90, and saving writes that with a reject of 0, so
// both old figures are replaced.
TEST_F(MilkPageTest, ADayWithoutCowsShowsAnEmptyCellAndLosesItsRejectWhenSavedAgain) {
    insert_daily("2024-06-01", 100, 0, 10);
    page();
    EXPECT_EQ(cell(daily().history, 0, 2), QString());
    double_click(daily().history, 0);
    EXPECT_EQ(daily().date->date(), QDate(2024, 6, 1));
    EXPECT_DOUBLE_EQ(daily().total->value(), 90.0);  // farm use + sales
    daily().milking_cows->setValue(9);
    daily().save->click();
    const auto stored = db().fetchone("SELECT total_milk, sanitary_reject FROM milk_daily");
    EXPECT_DOUBLE_EQ(stored->real("total_milk"), 90.0);
    EXPECT_EQ(stored->real("sanitary_reject"), 0.0);
}

// Clearing doesn't zero everything. The control form keeps its chosen cow while the date, mode and
// total are reset, and the daily form's cow count returns from the typed 40 to 2, counted from C-1
// and C-3.
TEST_F(MilkPageTest, ClearingTheFormsResetsWhatTheyList) {
    add_animal("C-1");
    insert_animal({.tag = "C-2", .milk_status = "dry"});
    insert_animal({.tag = "C-3", .milk_status = "milking"});
    control().date->setDate(QDate(2024, 1, 1));
    control().total_only->setChecked(true);
    control().daily_total->setValue(12);
    control().cow->setCurrentIndex(1);
    page().clear_control();
    EXPECT_EQ(control().date->date(), QDate(2024, 6, 15));
    EXPECT_FALSE(control().total_only->isChecked());
    EXPECT_EQ(control().daily_total->value(), 0.0);
    EXPECT_EQ(control().cow->currentIndex(), 1);

    EXPECT_EQ(daily().milking_cows->value(), 2);  // filled on the first refresh; dry cows left out
    daily().milking_cows->setValue(40);
    daily().farm_use->setValue(5);
    page().clear_daily();
    EXPECT_EQ(daily().milking_cows->value(), 2);
    EXPECT_EQ(daily().total->value(), 0.0);
}

TEST_F(MilkPageTest, AStoreFailureShowsACriticalBoxAndKeepsTheForm) {
    // The page has to exist before the table is dropped, since its first refresh reads the daily
    // records.
    page();
    db().execute("DROP TABLE milk_daily");
    daily().farm_use->setValue(50.0);
    daily().milking_cows->setValue(5);
    daily().save->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, dialogs::Kind::Critical);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Не удалось сохранить суточный учёт:\n")))
        << shown[0].text.toStdString();
    // A failed save isn't announced to listeners.
    EXPECT_TRUE(boxes_at_change.empty());
    EXPECT_DOUBLE_EQ(daily().total->value(), 50.0);
}

}  // namespace
}  // namespace korvella
