/*
 * Tests the herd list from database rows to what the table shows after filtering and sorting. The
 * page is built and refreshed on the first call of page(), also when it comes through tags(),
 * rows() or count_changes(), so animals meant for the first listing must be inserted before that.
 * Changing a filter or the search updates the list at once, while rows added later need a refresh.
 * Ages and intervals are reckoned from 2024-06-15. Nested dialogs go to on_dialog, which also does
 * the user's typing.
 */
#include <gtest/gtest.h>

#include <QBrush>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <memory>

#include "support/dialog_answers.h"
#include "support/herd_fixture.h"
#include "ui/common/animal_ui.h"
#include "ui/herd/herd_page.h"
#include "ui/common/runtime_translate.h"

namespace korvella {
namespace {

// Column positions in the page's model; they have to move along if its columns are reordered.
constexpr int kTagColumn = 0;
constexpr int kMarksColumn = 9;

// Keeps one page per test and wraps its model in short helpers. The language is pinned to Russian
// because the expected labels are Russian literals.
class HerdPageTest : public testing::HerdTest {
  protected:
    void SetUp() override {
        HerdTest::SetUp();
        set_runtime_language("ru");
    }
    void TearDown() override {
        // The page works on db(), which comes from the base fixture, so it is destroyed before the
        // base is torn down.
        page_.reset();
        set_runtime_language("uz_cyrl");
        HerdTest::TearDown();
    }

    HerdPage& page() {
        if (!page_) {
            page_ = std::make_unique<HerdPage>(db());
            page_->refresh();  // as the window does when it first shows the page
        }
        return *page_;
    }

    // The assignments go into the SQL as written, with one question mark per value. The id is
    // appended last because its question mark stands at the end, in the WHERE clause.
    void set_fields(std::int64_t id, const std::string& assignments, const Params& values) {
        Params params = values;
        params.emplace_back(id);
        db().execute("UPDATE animals SET " + assignments + " WHERE id = ?", params);
    }

    // Tags as the table shows them, top to bottom.
    QStringList tags() {
        QStringList out;
        for (int r = 0; r < rows(); ++r) out << text(r, kTagColumn);
        return out;
    }
    int rows() { return page().model()->rowCount(); }
    // Reads through the page's model, so row means the position after filtering and sorting, not
    // the order of insertion.
    QVariant cell(int row, int column, int role = Qt::DisplayRole) {
        return page().model()->index(row, column).data(role);
    }
    QString text(int row, int column) { return cell(row, column).toString(); }
    void select_row(int row) { page().table()->setCurrentIndex(page().model()->index(row, 0)); }

    static void choose(QComboBox* combo, const QString& code) {
        const int index = combo->findData(code);
        // An ASSERT leaves only this helper, not the calling test, and works only in a void
        // function. It keeps an unknown code from setting index -1.
        ASSERT_GE(index, 0) << code.toStdString();
        combo->setCurrentIndex(index);
    }

    // How often the page has announced a change since the call.
    std::shared_ptr<int> count_changes() {
        // Shared with the connected lambda, because the page is destroyed in TearDown, after the
        // test's own copy is gone, and the connection lives until then. Each call starts a
        // separate counter at zero.
        auto count = std::make_shared<int>(0);
        QObject::connect(&page(), &DataPage::data_changed, [count] { ++*count; });
        return count;
    }

    // Returns -1 when the tag is not listed; cell() then gets an invalid index and yields an empty
    // value.
    int row_of(const QString& tag) {
        for (int r = 0; r < rows(); ++r)
            if (text(r, kTagColumn) == tag) return r;
        return -1;
    }

    testing::DialogAnswers answers;

  private:
    // Null until page() is first called, which lets a test fill the database beforehand.
    std::unique_ptr<HerdPage> page_;
};

TEST_F(HerdPageTest, ListsTagsInDescendingTextOrderUntilAHeaderIsClicked) {
    const auto b = insert_animal({.tag = "B-2"});
    insert_animal({.tag = "A-1"});
    insert_animal({.tag = "C-3"});
    EXPECT_EQ(tags(), (QStringList{"C-3", "B-2", "A-1"}));

    // The id travels with the row when the user sorts.
    page().table()->sortByColumn(kTagColumn, Qt::AscendingOrder);
    // In ascending order the rows are A-1, B-2, C-3, so row 1 is B-2, and the id read back must be
    // its id.
    select_row(1);
    EXPECT_EQ(page().selected_id(), b);
    // A selected animal stays selected when the order changes.
    page().table()->sortByColumn(kTagColumn, Qt::DescendingOrder);
    EXPECT_EQ(page().selected_id(), b);
    EXPECT_EQ(text(page().table()->currentIndex().row(), kTagColumn), "B-2");
}

TEST_F(HerdPageTest, AgeAndLactationSortByTheirFiguresAndTheOthersByText) {
    insert_animal({.tag = "young", .birth_date = "2024-01-15", .last_calving_date = "2024-06-05"});
    insert_animal({.tag = "old", .birth_date = "2015-01-15", .last_calving_date = "2024-02-01"});
    insert_animal({.tag = "middle", .birth_date = "2021-05-15", .last_calving_date = "2024-05-06"});
    // No birth and no calving date: in both numeric columns an animal without a figure sorts below
    // those that have one.
    insert_animal({.tag = "unknown"});
    const struct {
        int column;
        QStringList ascending;
    } cases[] = {
        // Months old 5, 37, 113; as text the young one's months would come between the others.
        {3, {"unknown", "young", "middle", "old"}},
        // Days in milk 10, 40, 135; as text "135" would come before "40".
        {8, {"unknown", "young", "middle", "old"}},
        {0, {"middle", "old", "unknown", "young"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        page().table()->sortByColumn(c.column, Qt::AscendingOrder);
        EXPECT_EQ(tags(), c.ascending);
    }
}

TEST_F(HerdPageTest, ColumnsKeepTheirWidthsGrowToShowAHeaderAndFitANarrowPage) {
    const int widths[] = {90, 105, 70, 95, 110, 80, 115, 110, 90};
    QTableView* table = page().table();
    QHeaderView* header = table->horizontalHeader();
    page().resize(1900, 700);
    // A widget that is not shown gets its resize event only when it is, so the page is shown
    // before widths are measured. The refresh then works on the real size.
    page().show();
    page().refresh();
    // A header is never cut: where its text is wider than the column's width, the column grows.
    for (int c = 0; c < 9; ++c) EXPECT_EQ(table->columnWidth(c), std::max(widths[c], header->sectionSizeHint(c))) << c;

    // A header too long for its 70 pixels forces only its own column wider; the neighbour must
    // stay at 105.
    page().model()->setHeaderData(2, Qt::Horizontal, "Очень длинный заголовок пола");
    page().refresh();
    EXPECT_GE(table->columnWidth(2), header->sectionSizeHint(2));
    EXPECT_GT(table->columnWidth(2), 70);
    EXPECT_EQ(table->columnWidth(1), 105);

    // On a laptop the columns share the width: no horizontal scroll bar, headers still whole.
    page().resize(1080, 700);  // the page's share of a 1366-px screen
    QCoreApplication::processEvents();
    // length() is the sum of all column widths, so staying within the viewport means there is
    // nothing to scroll sideways.
    EXPECT_LE(header->length(), table->viewport()->width());
    for (int c = 0; c < 9; ++c) EXPECT_GE(table->columnWidth(c), header->sectionSizeHint(c)) << c;
}

TEST_F(HerdPageTest, ShowsLabelsAgeLactationMarksTooltipAndFreshHighlight) {
    // Calved 45 days before 2024-06-15, the last day that counts as fresh; the next animal, at 46
    // days, is just past it.
    const auto fresh =
        insert_animal({.tag = "F", .birth_date = "2021-01-15", .last_calving_date = "2024-05-01"});
    const auto old = insert_animal({.tag = "O", .last_calving_date = "2024-04-30"});
    const auto marked = insert_animal(
        {.tag = "M", .animal_type = "bull", .sex = "male", .repro_status = "", .vet_control = true});
    set_fields(marked, "problematic = 1", {});
    // This withdrawal ends today and still earns the mark, so the last day is included.
    insert_treatment(marked, "2024-06-01", "2024-06-15", std::nullopt);
    insert_treatment(old, "2024-06-01", "2024-06-14", "2024-06-14");  // ended yesterday
    (void)fresh;

    const int f = row_of("F"), o = row_of("O"), m = row_of("M");
    EXPECT_EQ(text(f, 1), "Корова");
    EXPECT_EQ(text(f, 2), "Самка");
    // From 2021-01-15 to 2024-06-15 is 41 months, written as 3 years and 5 months.
    EXPECT_EQ(text(f, 3), "3 г. 5 мес.");
    EXPECT_EQ(text(f, 7), "Открытая");
    EXPECT_EQ(text(f, 8), "45");
    EXPECT_EQ(text(o, 8), "46");
    EXPECT_EQ(text(m, 1), "Бык");
    // Status and days in milk show a dash where there is nothing to say, as for this bull.
    EXPECT_EQ(text(m, 7), "—");
    EXPECT_EQ(text(m, 8), "—");
    EXPECT_EQ(text(m, kMarksColumn), "Проблемная, Срок ожидания, Ветконтроль");
    EXPECT_EQ(text(o, kMarksColumn), "");
    // The marks' pictures are ours, not emoji a system may lack: two signs side by side, none for
    // an animal without marks.
    const QIcon both = cell(m, kMarksColumn, Qt::DecorationRole).value<QIcon>();
    // An ASSERT, because front() on the list of sizes below needs at least one entry.
    ASSERT_FALSE(both.isNull());
    EXPECT_GT(both.availableSizes().front().width(), both.availableSizes().front().height());
    EXPECT_TRUE(cell(o, kMarksColumn, Qt::DecorationRole).value<QIcon>().isNull());
    // At 35 by 16 the icon's middle lies near x = 17, so x = 8 samples the left sign and x = 23
    // the right one.
    const QImage sign = both.pixmap(QSize(35, 16)).toImage();
    EXPECT_GT(sign.pixelColor(8, 8).red(), 200);   // the red sign first
    EXPECT_GT(sign.pixelColor(23, 8).blue(), 200);  // then the blue clock

    // The highlight and the tooltip belong to the whole row, so each column has to carry them.
    // Rows without them return no value at all, not an empty brush or text.
    for (int c = 0; c < page().model()->columnCount(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(cell(f, c, Qt::BackgroundRole).value<QBrush>().color(), QColor("#dcfce7"));
        EXPECT_FALSE(cell(o, c, Qt::BackgroundRole).isValid());
        EXPECT_EQ(cell(m, c, Qt::ToolTipRole).toString(), "Животное отмечено как проблемное");
        EXPECT_FALSE(cell(f, c, Qt::ToolTipRole).isValid());
    }
}

TEST_F(HerdPageTest, SearchFoldsCyrillicAndLatinCaseOverTagBreedParentsHerdAndGroup) {
    const auto holstein = insert_animal({.tag = "UZ-17", .herd_no = "H1", .group_name = "Дойная группа"});
    set_fields(holstein, "breed = ?, mother_tag = ?, father_tag = ?", {"Голштинская", "Mama-5", "Bull-9"});
    const auto other = insert_animal({.tag = "KZ-2", .herd_no = "H2", .group_name = "Сухостойные"});
    set_fields(other, "breed = ?", {"Симментальская"});

    // Matches any part of a field and ignores blanks around the search text. SQLite's own LIKE and
    // lower() fold only ASCII letters, so a search resting on them alone would fail the Cyrillic
    // cases. The ending СКАЯ occurs in both breeds and finds both animals.
    const struct {
        const char* search;
        QStringList expected;
    } cases[] = {
        {"голштин", {"UZ-17"}},  {"ГОЛШТИНСКАЯ", {"UZ-17"}},  {"  uz-1 ", {"UZ-17"}},
        {"mama-5", {"UZ-17"}},   {"BULL", {"UZ-17"}},         {"h2", {"KZ-2"}},
        {"дойная", {"UZ-17"}},   {"СКАЯ", {"UZ-17", "KZ-2"}}, {"нет такой", {}},
        {"", {"UZ-17", "KZ-2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        // No refresh follows: setting the text has to filter the list by itself.
        page().search()->setText(QString::fromUtf8(c.search));
        EXPECT_EQ(tags(), c.expected);
    }
}

TEST_F(HerdPageTest, FiltersByCategoryStatusHerdAndGroup) {
    // A is both milking and pregnant, so one status box must find it by either code.
    insert_animal({.tag = "A",
                   .herd_no = "1",
                   .group_name = "G1",
                   .milk_status = "milking",
                   .repro_status = "pregnant"});
    insert_animal(
        {.tag = "B", .herd_no = "2", .group_name = "G2", .repro_status = "open", .vet_control = true});
    insert_animal({.tag = "C",
                   .animal_type = "heifer",
                   .herd_no = "1",
                   .group_name = "G2",
                   .repro_status = "vet_control"});

    // Each case names the combo box by a pointer to its getter, so one loop serves all four
    // filters.
    const struct {
        QComboBox* (HerdPage::*filter)() const;
        const char* code;
        QStringList expected;
    } cases[] = {
        {&HerdPage::type_filter, "heifer", {"C"}},
        {&HerdPage::status_filter, "milking", {"A"}},  // by milk status, whatever the reproduction status
        {&HerdPage::status_filter, "pregnant", {"A"}},
        {&HerdPage::status_filter, "vet_control", {"B"}},  // the mark, not the status code
        {&HerdPage::herd_filter, "1", {"C", "A"}},
        {&HerdPage::group_filter, "G2", {"C", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        QComboBox* combo = (page().*c.filter)();
        choose(combo, QString::fromUtf8(c.code));
        EXPECT_EQ(tags(), c.expected);
        // Index 0 is the entry for all; without going back to it the next case would be narrowed
        // by this one too.
        combo->setCurrentIndex(0);
    }
    EXPECT_EQ(tags(), (QStringList{"C", "B", "A"}));
}

TEST_F(HerdPageTest, QuickFiltersOnAPinnedDay) {
    // Today is 2024-06-15.
    insert_animal({.tag = "heifer-13m", .animal_type = "heifer", .birth_date = "2023-05-15"});
    // One day younger than the animal above: 12 full months, where 13 are needed.
    insert_animal({.tag = "heifer-short", .animal_type = "heifer", .birth_date = "2023-05-16"});
    // Old enough at 29 months, but already inseminated, so it is not ready for another
    // insemination.
    insert_animal({.tag = "heifer-bred",
                   .animal_type = "heifer",
                   .birth_date = "2022-01-01",
                   .repro_status = "inseminated"});
    const auto due = insert_animal({.tag = "bred-30d", .repro_status = "inseminated"});
    insert_insemination(due, "2024-04-01");
    // The last insemination is exactly 30 days ago and makes the check due; the one on 17 May
    // below is 29 days old and does not.
    insert_insemination(due, "2024-05-16");
    const auto early = insert_animal({.tag = "bred-29d", .repro_status = "inseminated"});
    insert_insemination(early, "2024-05-17");
    // Has the status but no insemination on record, so there is no date to count from and it is
    // not listed.
    insert_animal({.tag = "bred-none", .repro_status = "inseminated"});
    insert_animal({.tag = "calved-45d", .milk_status = "milking", .last_calving_date = "2024-05-01"});
    // One day too late for the fresh filter, and already dry, so the dry-off filter passes it over
    // as well.
    insert_animal({.tag = "calved-46d", .milk_status = "dry", .last_calving_date = "2024-04-30"});
    const auto pregnant = insert_animal({.tag = "pregnant", .repro_status = "pregnant"});
    // With the 283 days between insemination and expected calving that the card uses, this one is
    // due on 2024-07-10, 25 days from today.
    insert_insemination(pregnant, "2023-10-01");
    const auto problem = insert_animal({.tag = "problem"});
    set_fields(problem, "problematic = 1", {});
    insert_animal({.tag = "vet", .vet_control = true});

    const struct {
        const char* code;
        QStringList expected;
    } cases[] = {
        {"ready_insemination", {"heifer-13m"}},
        {"pregnancy_check", {"bred-30d"}},
        {"dry_off", {"calved-45d"}},
        {"calving", {"pregnant"}},
        {"problematic", {"problem"}},
        {"vet_control", {"vet"}},
        {"fresh", {"calved-45d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Choosing another code replaces the one before, so no reset is needed between cases.
        choose(page().quick_filter(), QString::fromUtf8(c.code));
        EXPECT_EQ(tags(), c.expected);
    }
}

TEST_F(HerdPageTest, MonthsOldCountsAMonthOnceItsDayIsReached) {
    // By 15 June the 15th is reached, which completes the 13th month; a birth on the 16th still
    // lacks a day and gives 12.
    EXPECT_EQ(HerdPage::months_old("2023-05-15"), 13);
    EXPECT_EQ(HerdPage::months_old("2023-05-16"), 12);
    // A time after the date is ignored, a birth in the future gives 0 and not a negative age, and
    // a date written day first gives no value.
    EXPECT_EQ(HerdPage::months_old("2023-05-15 08:00:00"), 13);
    EXPECT_EQ(HerdPage::months_old("2025-01-01"), 0);
    EXPECT_EQ(HerdPage::months_old(std::nullopt), std::nullopt);
    EXPECT_EQ(HerdPage::months_old(""), std::nullopt);
    EXPECT_EQ(HerdPage::months_old("15.05.2023"), std::nullopt);
}

TEST_F(HerdPageTest, ArchiveSwitchListsDisposedAnimalsWithEditDisabled) {
    insert_animal({.tag = "active"});
    const auto gone = insert_animal({.tag = "gone"});
    dispose(gone);

    EXPECT_EQ(tags(), QStringList{"active"});
    EXPECT_TRUE(page().edit_button()->isEnabled());
    // Switching swaps the lists instead of adding the archive to the active animals.
    page().archive()->setChecked(true);
    EXPECT_EQ(tags(), QStringList{"gone"});
    EXPECT_EQ(text(0, kMarksColumn), "Архив");
    EXPECT_TRUE(page().open_button()->isEnabled());
    EXPECT_FALSE(page().edit_button()->isEnabled());

    page().search()->setText("nothing matches");
    // With no row left there is nothing to act on, so both buttons go off, while an archived
    // animal could still be opened.
    EXPECT_FALSE(page().open_button()->isEnabled());
    EXPECT_FALSE(page().edit_button()->isEnabled());
}

TEST_F(HerdPageTest, OneRowWithoutSelectionCountsAsSelected) {
    const auto only = insert_animal({.tag = "only"});
    std::optional<std::int64_t> opened;
    answers.on_dialog = [&](QDialog& dialog) {
        if (auto* editor = dynamic_cast<AnimalEditorDialog*>(&dialog))
            opened = editor->form().tag->text() == "only" ? only : -1;
        return int(QDialog::Rejected);
    };
    // States the precondition: with a current row the test would prove nothing about the
    // single-row rule.
    ASSERT_FALSE(page().table()->currentIndex().isValid());
    page().edit_animal();
    EXPECT_EQ(opened, only);
    EXPECT_TRUE(answers.messages.empty());
}

TEST_F(HerdPageTest, NoSelectionAmongSeveralRowsAsksForOne) {
    insert_animal({.tag = "A"});
    insert_animal({.tag = "B"});
    const auto changed = count_changes();
    // Both actions have to stop before any dialog, each with its own request to choose an animal.
    for (auto action : {&HerdPage::open_card, &HerdPage::edit_animal}) {
        (page().*action)();
    }
    EXPECT_EQ(answers.dialogs_run, 0);
    ASSERT_EQ(answers.messages.size(), 2u);
    for (const auto& message : answers.messages) {
        EXPECT_EQ(message.kind, dialogs::Kind::Information);
        EXPECT_EQ(message.title, "Korvella 305");
        EXPECT_EQ(message.text, "Выберите животное в таблице");
    }
    EXPECT_EQ(*changed, 0);
}

TEST_F(HerdPageTest, ClosingACardRefreshesAndAnnouncesEvenWithoutChanges) {
    insert_animal({.tag = "A"});
    // This also builds the page, so the animal added next is missing from its list until a
    // refresh.
    const auto changed = count_changes();
    const auto late = insert_animal({.tag = "B"});  // added behind the page's back
    (void)late;
    // B is not listed yet, so row 0 is A.
    select_row(0);
    page().open_card();
    EXPECT_EQ(answers.dialogs_run, 1);
    // The page cannot tell whether the card changed something, so closing it counts as a change; a
    // cancelled edit does not.
    EXPECT_EQ(*changed, 1);
    EXPECT_EQ(tags(), (QStringList{"B", "A"}));
}

TEST_F(HerdPageTest, AddingOffersTheNewHerdKeepsTheChoiceAndOpensTheNewCard) {
    insert_animal({.tag = "A", .herd_no = "1"});
    insert_animal({.tag = "B", .herd_no = "3"});
    choose(page().herd_filter(), "3");
    const auto changed = count_changes();

    std::optional<std::int64_t> card_of;
    answers.on_dialog = [&](QDialog& dialog) {
        // Two dialogs arrive in turn: first the editor, filled in and saved here, then the card of
        // the new animal. The pointer cast tells them apart.
        if (auto* editor = dynamic_cast<AnimalEditorDialog*>(&dialog)) {
            editor->form().tag->setText("C");
            editor->form().herd_no->setText("2");
            editor->save();
            return editor->result();
        }
        auto& card = dynamic_cast<AnimalCardDialog&>(dialog);
        card_of = db().fetchone("SELECT id FROM animals WHERE tag = 'C'")->integer("id");
        EXPECT_EQ(card.header()->text(), "Бирка № C — Корова");
        return int(QDialog::Accepted);
    };
    page().add_animal();

    QStringList herds;
    for (int i = 0; i < page().herd_filter()->count(); ++i) herds << page().herd_filter()->itemText(i);
    EXPECT_EQ(herds, (QStringList{"Все стада", "1", "2", "3"}));
    // The new animal is in herd 2, so with herd 3 still chosen it is offered in the filter's
    // values but not listed.
    EXPECT_EQ(page().herd_filter()->currentData().toString(), "3");
    EXPECT_EQ(tags(), QStringList{"B"});
    // Adding counts once, although an editor and a card were both run.
    EXPECT_EQ(*changed, 1);
    EXPECT_EQ(answers.dialogs_run, 2);
    EXPECT_TRUE(card_of.has_value());
}

TEST_F(HerdPageTest, AHerdChoiceThatDisappearsFallsBackToAll) {
    const auto a = insert_animal({.tag = "A", .herd_no = "7"});
    choose(page().herd_filter(), "7");
    // Moves the only animal of herd 7 to herd 8, so the chosen value no longer exists when the
    // boxes are filled again.
    set_fields(a, "herd_no = ?", {"8"});
    page().refresh_filter_values();
    EXPECT_EQ(page().herd_filter()->currentIndex(), 0);
}

TEST_F(HerdPageTest, EditingRefreshesTheRowAndAnnounces) {
    insert_animal({.tag = "A"});
    insert_animal({.tag = "B"});
    const auto changed = count_changes();
    select_row(row_of("A"));
    answers.on_dialog = [&](QDialog& dialog) {
        auto& editor = dynamic_cast<AnimalEditorDialog&>(dialog);
        editor.form().group_name->setText("Новая группа");
        editor.save();
        return editor.result();
    };
    page().edit_animal();
    EXPECT_EQ(text(row_of("A"), 6), "Новая группа");
    // Index 0 is the entry for all groups, so a real value sits at 1 or above; -1 would mean it
    // was not added.
    EXPECT_GE(page().group_filter()->findData("Новая группа"), 1);
    EXPECT_EQ(*changed, 1);

    // A cancelled editor must leave the counter where it was.
    answers.on_dialog = [](QDialog&) { return int(QDialog::Rejected); };
    select_row(0);
    page().edit_animal();
    EXPECT_EQ(*changed, 1);
}

}  // namespace
}  // namespace korvella
