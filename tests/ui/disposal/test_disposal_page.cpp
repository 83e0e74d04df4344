/*
 * Checks the disposal page through its widgets: which animals it offers, what its button writes,
 * and how its list, table and summary follow the store. A test adds animals first, then picks one
 * and presses the button, while scripted dialogs answer the question and record what was shown.
 * The store changes by two routes, the button and a direct call of DisposalService, and the page
 * announces a change only for the button's success. Where nothing may be written, a snapshot taken
 * before the click is compared with one taken after it.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <memory>
#include <string>

#include "core/phrase_table.h"
#include "domain/disposal.h"
#include "support/page_fixture.h"
#include "ui/common/runtime_translate.h"
#include "ui/disposal/disposal_page.h"

namespace korvella {
namespace {

using testing::AnimalRow;

using testing::row_texts;

QStringList items(const QComboBox* box) { return testing::combo_items(box); }

// Title and text joined by a colon, the form in which boxes() reports a message, so one comparison
// covers both.
const QString QUESTION =
    QStringLiteral("Выбытие: Животное будет удалено из активного стада и сохранено в архиве. Продолжить?");

class DisposalPageTest : public testing::PageTest<DisposalPage> {
  protected:
    // Returns the new row's id, which the tests need for choose() and for direct calls of the
    // service. Fields not set here keep the defaults of AnimalRow.
    std::int64_t animal(const std::string& tag, const std::string& type = "cow", bool disposed = false,
                        const std::string& herd = "", const std::string& group = "") {
        AnimalRow row;
        row.tag = tag;
        row.animal_type = type;
        row.is_disposed = disposed;
        row.herd_no = herd;
        row.group_name = group;
        return insert_animal(row);
    }
    void choose(std::int64_t animal_id) { testing::choose_animal(page().animal(), animal_id); }
};

TEST_F(DisposalPageTest, OffersActiveAnimalsByTagWithTheFormDefaults) {
    animal("9");
    animal("10", "calf");
    animal("GONE", "cow", true);
    animal("Y", "yak");
    const DisposalPage& p = page();
    // The list is sorted as text, so 10 comes before 9. A category without a label, such as yak,
    // is shown by its raw code.
    EXPECT_EQ(items(p.animal()), (QStringList{"№ 10 — Телёнок", "№ 9 — Корова", "№ Y — yak"}));
    EXPECT_EQ(p.animal()->currentIndex(), 0);
    EXPECT_EQ(p.date()->date(), QDate(2024, 6, 15));
    EXPECT_EQ(p.disposal_type()->currentData().toString(), QStringLiteral("death"));
    EXPECT_EQ(p.disposal_type()->count(), 3);
    EXPECT_EQ(p.summary()->text(), QStringLiteral("Выбыло — 0\nПадёж — 0\nУбой — 0\nРеализация — 0"));
    EXPECT_EQ(p.table()->model()->rowCount(), 0);
}

// The one animal is already disposed, so the list is empty and the click has to end before the
// question is even asked.
TEST_F(DisposalPageTest, EmptyHerdButtonDoesNothing) {
    animal("GONE", "cow", true);
    const std::string before = snapshot();
    page().archive_button()->click();
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(changes(), 0);
}

TEST_F(DisposalPageTest, AnsweringNoWritesNothing) {
    const std::int64_t cow = animal("A");
    // The archiving tests leave the reply at its default, which lets the disposal go ahead.
    script.reply = QMessageBox::No;
    const std::string before = snapshot();
    choose(cow);
    page().archive_button()->click();
    EXPECT_EQ(boxes(), QStringList{QUESTION});
    EXPECT_EQ(script.messages[0].kind, dialogs::Kind::Question);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(page().animal()->count(), 1);
}

TEST_F(DisposalPageTest, ArchivingTheOnlyAnimalEmptiesTheListAndCountsIt) {
    const std::int64_t cow = animal("A", "heifer", false, "2", "fresh");
    // An earlier disposal of another animal stays below the new one.
    const std::int64_t old = animal("OLD");
    DisposalService(db()).dispose(old, "2024-06-20", "death", "", "");
    page().date()->setDate(QDate(2024, 6, 30));
    page().disposal_type()->setCurrentIndex(page().disposal_type()->findData(QStringLiteral("slaughter")));
    page().reason()->setText(QStringLiteral(" Low yield "));
    page().note()->setPlainText(QStringLiteral("Note"));
    choose(cow);
    page().archive_button()->click();

    EXPECT_EQ(boxes(), QStringList{QUESTION});
    const auto d = db().fetchone("SELECT * FROM disposals WHERE animal_id = ?", {cow});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->text("event_date"), "2024-06-30");
    EXPECT_EQ(d->text("disposal_type"), "slaughter");
    // The spaces around the reason are kept: neither the page nor the service trims it.
    EXPECT_EQ(d->text("reason"), " Low yield ");
    EXPECT_EQ(d->text("note"), "Note");
    // A disposal is a row in disposals plus this flag on the animal; the flag is what takes it off
    // the list.
    EXPECT_EQ(db().fetchone("SELECT is_disposed FROM animals WHERE id = ?", {cow})->integer("is_disposed"),
              1);

    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(page().animal()->count(), 0);
    // An ASSERT, because the lookups below need both rows. The newest date comes first: 30 June,
    // then 20 June.
    ASSERT_EQ(page().table()->model()->rowCount(), 2);
    EXPECT_EQ(row_texts(page().table(), 0),
              (QStringList{"30.06.2024", "A", "Тёлка", "Убой", " Low yield ", "2", "fresh", "Note"}));
    EXPECT_EQ(row_texts(page().table(), 1)[1], QStringLiteral("OLD"));
    // Both disposals count: the earlier death written by the service and the slaughter just made.
    EXPECT_EQ(page().summary()->text(), QStringLiteral("Выбыло — 2\nПадёж — 1\nУбой — 1\nРеализация — 0"));
    // The form keeps its entries for the next animal.
    EXPECT_EQ(page().date()->date(), QDate(2024, 6, 30));
    EXPECT_EQ(page().disposal_type()->currentData().toString(), QStringLiteral("slaughter"));
    EXPECT_EQ(page().reason()->text(), QStringLiteral(" Low yield "));
    EXPECT_EQ(page().note()->toPlainText(), QStringLiteral("Note"));
}

TEST_F(DisposalPageTest, RefreshKeepsTheChosenAnimalUntilItLeaves) {
    const std::int64_t a = animal("A");
    const std::int64_t b = animal("B");
    const std::int64_t c = animal("C");
    choose(b);
    page().refresh();
    // B is the second entry, so finding it here shows that the choice was restored and not reset
    // to the first.
    EXPECT_EQ(page().animal()->currentData().toLongLong(), b);

    // Disposed elsewhere (a phone command): gone from the list, listed and counted after a refresh.
    DisposalService(db()).dispose(b, "2024-06-10", "sale", "Sold", "");
    page().refresh();
    EXPECT_EQ(items(page().animal()), (QStringList{"№ A — Корова", "№ C — Корова"}));
    // The chosen animal is gone, so the choice falls back to the first entry.
    EXPECT_EQ(page().animal()->currentData().toLongLong(), a);
    EXPECT_EQ(row_texts(page().table(), 0)[3], QStringLiteral("Реализация"));
    EXPECT_EQ(page().summary()->text(), QStringLiteral("Выбыло — 1\nПадёж — 0\nУбой — 0\nРеализация — 1"));

    choose(c);
    page().archive_button()->click();
    EXPECT_EQ(items(page().animal()), QStringList{"№ A — Корова"});
    EXPECT_EQ(page().animal()->currentData().toLongLong(), a);
    // One, not two: the disposal made through the service is not announced by the page.
    EXPECT_EQ(changes(), 1);
}

// The list was read before the animal left the herd elsewhere: the service refuses, nothing moves.
TEST_F(DisposalPageTest, RefusalShowsTheMessageAndChangesNothing) {
    const std::int64_t cow = animal("A");
    choose(cow);
    // This has to follow choose(), so that the page's list still holds the cow when the button is
    // pressed.
    DisposalService(db()).dispose(cow, "2024-06-10", "death", "", "");
    // Taken after the outside disposal, so the comparison covers just what the click does.
    const std::string before = snapshot();
    page().archive_button()->click();
    EXPECT_EQ(boxes(), (QStringList{QUESTION, "Выбытие: Животное уже находится в архиве"}));
    EXPECT_EQ(script.messages[1].kind, dialogs::Kind::Critical);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(page().animal()->count(), 1);  // not refreshed
    EXPECT_EQ(page().table()->model()->rowCount(), 0);
}

// The labels and the summary are put into the interface language when the page is filled: a new
// language shows at the next refresh though the store did not change.
TEST_F(DisposalPageTest, LabelsAndSummaryFollowTheLanguageAtTheNextRefresh) {
    animal("A");
    // B supplies a table row and a count for the summary while A stays in the list, so all three
    // places have a label to translate.
    DisposalService(db()).dispose(animal("B", "heifer"), "2024-06-10", "sale", "", "");
    EXPECT_EQ(row_texts(page().table(), 0)[2], QStringLiteral("Тёлка"));
    set_runtime_language("kk");
    page().refresh();
    const QStringList row = row_texts(page().table(), 0);
    const QString summary = page().summary()->text();
    const QStringList animals = items(page().animal());
    // The texts are already copied, so the language, which is not tied to this page and could
    // reach later tests, is put back before the checks.
    set_runtime_language("ru");
    EXPECT_EQ(row[2].toStdString(), translate_text("kk", "Тёлка"));
    EXPECT_EQ(row[3].toStdString(), translate_text("kk", "Реализация"));
    EXPECT_TRUE(summary.startsWith(QString::fromStdString(translate_text("kk", "Выбыло") + " — 1")))
        << summary.toStdString();
    EXPECT_EQ(animals, QStringList{QString::fromStdString("№ A — " + translate_text("kk", "Корова"))});
}

}  // namespace
}  // namespace korvella
