/*
 * Drives ReproductionPage from its widgets down to the stored rows: a test seeds the store, opens
 * the page, fills a form and clicks save, then compares message boxes, lists, tables, cards and
 * database rows. ReproductionPageTest holds what the tests share: the open page, the recorded
 * boxes with the answer given to them, and a count of data_changed signals. The reminder rules run
 * without a page, as a table of cases against a fixed day. Rows stored behind the page's back show
 * only after refresh(), and the history also needs its tab in front.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <functional>
#include <memory>

#include "core/i18n.h"
#include "domain/animals.h"
#include "support/dialog_answers.h"
#include "support/herd_fixture.h"
#include "support/page_fixture.h"
#include "ui/common/dialogs.h"
#include "ui/reproduction/reproduction_page.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/table_copy.h"
#include "ui/common/widget_helpers.h"

namespace korvella {
namespace {

using dialogs::Kind;
using dialogs::MessageRequest;

// The insert helpers are made public because the arrange functions of ReminderCase are lambdas
// outside the class and call them through a ReproductionPageTest reference. With protected access
// those calls would not compile.
class ReproductionPageTest : public testing::HerdTest {
  public:
    using HerdTest::insert_animal;
    using HerdTest::insert_check;
    using HerdTest::insert_insemination;

  protected:
    // The texts below are the Russian originals; the history's own words follow the interface.
    void SetUp() override {
        HerdTest::SetUp();
        testing::use_russian_interface(true);
    }
    void TearDown() override {
        // The page is built on db(), so it goes before the base fixture is torn down. Left to the
        // unique_ptr, it would live on until the fixture object itself is destroyed, after
        // HerdTest::TearDown.
        page.reset();
        testing::use_russian_interface(false);
        HerdTest::TearDown();
    }

    // Replaces a page opened earlier in the same test, so a reference returned before is dead
    // after a second call. The returned one is valid until TearDown.
    ReproductionPage& open_page() {
        page = std::make_unique<ReproductionPage>(db());
        page->refresh();  // as the window does when it first shows the page
        // Connected after the first refresh, so the counter starts at 0 whatever the opening did,
        // and a test can expect exactly 1 after one successful save and 0 after a refusal.
        QObject::connect(page.get(), &DataPage::data_changed, [this] { ++changes; });
        return *page;
    }

    // A registered animal with the given parents.
    std::int64_t add_with_parents(const std::string& tag, const std::string& type, const std::string& sex,
                                  const std::string& mother, const std::string& father) {
        // Goes through AnimalService rather than a raw insert. The parents are given by tag, not
        // by id, and a father may be named before he is registered himself, as the relatedness
        // test does.
        AnimalInput input;
        input.tag = tag;
        input.animal_type = type;
        input.sex = sex;
        input.mother_tag = mother;
        input.father_tag = father;
        return AnimalService(db()).add(input);
    }

    static void select(QComboBox* box, std::int64_t id) { testing::choose_animal(box, id); }

    static int rows(const QTableView* table) { return table->model()->rowCount(); }
    static QString cell(const QTableView* table, int r, int c) {
        return table->model()->index(r, c).data().toString();
    }
    static QStringList column(const QTableView* table, int col) { return testing::column_texts(table, col); }
    static QStringList row(const QTableView* table, int r) { return testing::row_texts(table, r); }
    // Brings the "История" tab to the front, which fills it when a refresh left it out of date.
    QTableView* open_history() const {
        // The tab is found by its Russian caption, so this works only while the page was built
        // with the Russian interface; with other captions no tab matches and the front tab stays.
        // When the history is already in front the call changes nothing.
        QTabWidget* tabs = page->tabs();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == "История") tabs->setCurrentIndex(i);
        return page->history_table();
    }
    QString card(int i) const { return page->cards()[static_cast<std::size_t>(i)]->value_label()->text(); }

    std::unique_ptr<ReproductionPage> page;
    // Stands in for the user at every message box. No is the preset answer, so a question is
    // declined unless a test says otherwise.
    testing::DialogAnswers answers{QMessageBox::No};
    // This and the two references below are short names for fields of answers. Members are
    // initialised in the order they are declared, so answers has to stay above them.
    std::vector<MessageRequest>& messages = answers.messages;
    std::function<void(const MessageRequest&)>& on_message = answers.on_message;
    QMessageBox::StandardButton& relatedness_answer = answers.reply;
    int changes = 0;
};

// ---- frame and animal lists ----

TEST_F(ReproductionPageTest, FrameHasSixTabsFourCardsAndTheFemaleListsInCategoryThenTagOrder) {
    // The animals go in out of the expected order, so a list in insertion order would fail.
    // Categories rank cow, pregnant heifer, heifer: the pregnant heifer's tag \"1\" would come
    // first by tag alone, yet she stands third.
    const auto heifer = insert_animal({.tag = "5", .animal_type = "heifer"});
    const auto cow_10 = insert_animal({.tag = "10", .herd_no = "2", .repro_status = "pregnant"});
    const auto pregnant =
        insert_animal({.tag = "1", .animal_type = "pregnant_heifer", .repro_status = "pregnant"});
    const auto cow_9 = insert_animal({.tag = "9", .repro_status = "inseminated"});
    // From here on come animals the lists must leave out: a bull, a calf, a fattening animal, a
    // male whose type was left at its default, and a disposed female.
    insert_animal({.tag = "B1", .animal_type = "bull", .sex = "male"});
    insert_animal({.tag = "C1", .animal_type = "calf"});
    insert_animal({.tag = "F1", .animal_type = "fattening"});
    insert_animal({.tag = "M1", .sex = "male"});
    insert_animal({.tag = "A1", .is_disposed = true});

    ReproductionPage& p = open_page();
    QStringList tabs;
    for (int i = 0; i < p.tabs()->count(); ++i) tabs << p.tabs()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Осеменение", "Диагностика", "Запуск", "Отёл", "Напоминания", "История"}));
    EXPECT_EQ(p.findChild<QLabel*>("PageTitle")->text(), "Воспроизводство");
    QStringList captions;
    for (SummaryCard* c : p.cards()) captions << c->findChild<QLabel*>("CardTitle")->text();
    EXPECT_EQ(captions,
              (QStringList{"На диагностику", "Повторная диагностика", "На запуск", "Ожидаемый отёл"}));

    // All four forms offer the same females in the same order. Each box carries the animal's id as
    // item data, which is what the tests compare and select by.
    for (QComboBox* box : {p.insemination_form().animal, p.pregnancy_check_form().animal,
                           p.dry_off_form().animal, p.calving_form().mother}) {
        ASSERT_EQ(box->count(), 4);
        // "10" before "9": tags compare by character code.
        EXPECT_EQ(box->itemData(0).toLongLong(), cow_10);
        EXPECT_EQ(box->itemData(1).toLongLong(), cow_9);
        EXPECT_EQ(box->itemData(2).toLongLong(), pregnant);
        EXPECT_EQ(box->itemData(3).toLongLong(), heifer);
        // The herd is a suffix shown for the cow, who was given herd 2; the heifer was given none
        // and her text ends after the status.
        EXPECT_EQ(box->itemText(0), "№ 10 — Корова, Стельная, стадо 2");
        EXPECT_EQ(box->itemText(3), "№ 5 — Тёлка, Открытая");
    }
}

TEST_F(ReproductionPageTest, RefillKeepsTheSelectedAnimalAndTheTypedSuggestions) {
    insert_animal({.tag = "1"});
    const auto second = insert_animal({.tag = "2"});
    insert_animal({.tag = "B7", .animal_type = "bull", .sex = "male"});
    // The two services prepare the suggestion lists. The first gives an inseminator and a tag no
    // herd bull has; the second has a blank inseminator, which must not become an entry, and a tag
    // the herd bull already supplies, which must not be listed twice.
    ReproductionService(db()).inseminate(second, "2024-06-01", "natural", "Петров", "X-9");
    ReproductionService(db()).inseminate(second, "2024-06-02", "natural", "  ", "B7");
    ReproductionPage& p = open_page();

    select(p.dry_off_form().animal, second);
    // This text matches no entry in the list, so a refill that restored only an index would lose
    // it.
    p.insemination_form().inseminator->setEditText("Иван");
    insert_animal({.tag = "0"});  // lands above the selected one
    p.refresh();
    // The new animal pushes the selected one a row down. Comparing the id shows that the refill
    // looks the animal up again instead of keeping the row number.
    EXPECT_EQ(p.dry_off_form().animal->currentData().toLongLong(), second);
    EXPECT_EQ(p.insemination_form().inseminator->currentText(), "Иван");

    QStringList inseminators, bulls;
    for (int i = 0; i < p.insemination_form().inseminator->count(); ++i)
        inseminators << p.insemination_form().inseminator->itemText(i);
    for (int i = 0; i < p.insemination_form().bull->count(); ++i)
        bulls << p.insemination_form().bull->itemText(i);
    // Each list opens with an empty entry, so an editable box can stand without a suggestion
    // chosen.
    EXPECT_EQ(inseminators, (QStringList{"", "Петров"}));
    // Herd bulls first, then tags of past inseminations not listed yet.
    EXPECT_EQ(bulls, (QStringList{"", "B7", "X-9"}));
}

TEST_F(ReproductionPageTest, WithoutASuitableFemaleEverySaveAsksForAnAnimalAndWritesNothing) {
    // A bull is in the herd, so the refusal comes from there being no suitable female, not from an
    // empty store.
    insert_animal({.tag = "B1", .animal_type = "bull", .sex = "male"});
    ReproductionPage& p = open_page();
    const std::string before = snapshot();
    for (QPushButton* button : {p.insemination_form().save, p.pregnancy_check_form().save,
                                p.dry_off_form().save, p.calving_form().save}) {
        // Cleared for each button, so the size check below proves that this very click raised one
        // box. That check is an ASSERT because messages[0] would be read out of bounds otherwise.
        messages.clear();
        button->click();
        ASSERT_EQ(messages.size(), 1u) << button->text().toStdString();
        EXPECT_EQ(messages[0].kind, Kind::Warning);
        EXPECT_EQ(messages[0].title, "Проверка данных");
        EXPECT_EQ(messages[0].text, "Сначала добавьте подходящее животное");
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(changes, 0);
}

// ---- insemination ----

TEST_F(ReproductionPageTest, SchemeFieldFollowsTheMethodAndANaturalInseminationSendsNoScheme) {
    const auto cow = insert_animal({.tag = "7"});
    ReproductionPage& p = open_page();
    const InseminationForm& f = p.insemination_form();
    EXPECT_EQ(f.method->currentData().toString(), "natural");
    EXPECT_FALSE(f.scheme->isEnabled());

    f.method->setCurrentIndex(f.method->findData("synchronization"));
    EXPECT_TRUE(f.scheme->isEnabled());
    EXPECT_EQ(f.scheme->currentText(), "");
    // A scheme is typed and the method then switched back. The field must be emptied as well as
    // disabled, or the stale text would come back on the next switch to synchronization.
    f.scheme->setEditText("Овсинх");
    f.method->setCurrentIndex(f.method->findData("natural"));
    EXPECT_FALSE(f.scheme->isEnabled());
    EXPECT_EQ(f.scheme->currentText(), "");

    select(f.animal, cow);
    f.save->click();
    // The stored row is read back too, since an empty field on screen alone would not prove what
    // was sent.
    const auto stored = db().fetchone("SELECT method, synchronization_scheme FROM inseminations");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text("method"), "natural");
    EXPECT_EQ(stored->text("synchronization_scheme"), "");
}

TEST_F(ReproductionPageTest, InseminationIsSavedTrimmedConfirmedBeforeRefreshAndTheFormCleared) {
    const auto cow = insert_animal({.tag = "7"});
    ReproductionPage& p = open_page();
    open_history();  // on screen, so the refresh after the save fills it at once
    const InseminationForm& f = p.insemination_form();
    select(f.animal, cow);
    f.date->setDate(QDate(2024, 6, 1));
    f.method->setCurrentIndex(f.method->findData("synchronization"));
    // The spaces around the values here and below are deliberate: the stored texts are expected
    // without them.
    f.scheme->setEditText(" Овсинх ");
    f.inseminator->setEditText("  Иванов ");
    f.bull->setEditText("");
    f.dose->setText(" L-15 ");
    f.note->setPlainText(" первая ");
    // Runs while the box is being answered, in the middle of the click. At that moment the row may
    // be stored already, but the signal count and the table must still be as before the save.
    on_message = [&](const MessageRequest&) {
        // The box comes before the page refreshes and tells the window.
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(rows(p.history_table()), 0);
    };
    f.save->click();

    ASSERT_EQ(messages.size(), 1u);  // no relatedness question for an empty bull tag
    EXPECT_EQ(messages[0].kind, Kind::Information);
    EXPECT_EQ(messages[0].title, "Сохранено");
    // The check is planned 30 days after the service: June has 30 days, so 1 June leads to 1 July.
    EXPECT_EQ(messages[0].text, "Осеменение сохранено. Диагностика запланирована на 01.07.2024.");
    const auto stored = db().fetchone("SELECT * FROM inseminations");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text("event_date"), "2024-06-01");
    EXPECT_EQ(stored->text("method"), "synchronization");
    EXPECT_EQ(stored->text("synchronization_scheme"), "Овсинх");
    EXPECT_EQ(stored->text("inseminator"), "Иванов");
    EXPECT_EQ(stored->text("dose_lot"), "L-15");
    EXPECT_EQ(stored->text("note"), "первая");

    EXPECT_EQ(changes, 1);
    EXPECT_EQ(rows(p.history_table()), 1);
    // The animal stays selected while the other fields return to their defaults. The date goes
    // back to the pinned today, 15 June, unlike the pregnancy check form, which keeps its date.
    EXPECT_EQ(f.animal->currentData().toLongLong(), cow);
    EXPECT_EQ(f.date->date(), QDate(2024, 6, 15));
    EXPECT_EQ(f.method->currentIndex(), 0);
    EXPECT_FALSE(f.scheme->isEnabled());
    EXPECT_EQ(f.scheme->currentText(), "");
    EXPECT_EQ(f.inseminator->currentText(), "");
    EXPECT_EQ(f.dose->text(), "");
    EXPECT_EQ(f.note->toPlainText(), "");
    // The box text carries the reproductive status, so this shows that the list was refilled after
    // the save and not merely left selected.
    EXPECT_EQ(f.animal->itemText(f.animal->currentIndex()), "№ 7 — Корова, Осеменена");
}

TEST_F(ReproductionPageTest, RelatedBullIsConfirmedFirstAndADeclinedAnswerStoresNothing) {
    add_with_parents("M", "cow", "female", "", "");
    // The cow names B-1 as her father before the bull exists. That tag is all the relatedness
    // check needs to match once he is chosen below.
    const auto cow = add_with_parents("7", "cow", "female", "M", "B-1");
    add_with_parents("B-1", "bull", "male", "", "");
    ReproductionPage& p = open_page();
    const InseminationForm& f = p.insemination_form();
    select(f.animal, cow);
    // Typed with spaces to show that the tag is trimmed before it is compared with the father's;
    // otherwise no question would appear.
    f.bull->setEditText(" B-1 ");
    f.dose->setText("L-1");
    const std::string before = snapshot();

    f.save->click();
    // With the preset answer No there is the question and nothing after it: no confirmation, no
    // row and no signal.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, Kind::Warning);
    EXPECT_EQ(messages[0].title, "Проверка родства");
    EXPECT_EQ(messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(messages[0].default_button, QMessageBox::No);
    EXPECT_EQ(messages[0].text,
              "Обнаружены предупреждения:\n\n• Выбранный бык указан как отец животного\n\n"
              "Всё равно сохранить осеменение?");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(f.dose->text(), "L-1");  // the form keeps what was typed

    // The reference writes into answers, so the next question is answered Yes. The same form is
    // saved again untouched, which works only because the decline left it filled.
    relatedness_answer = QMessageBox::Yes;
    messages.clear();
    f.save->click();
    // Two boxes now: the question first, then the confirmation of the save.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].kind, Kind::Information);
    EXPECT_EQ(db().fetchone("SELECT bull_tag FROM inseminations")->text("bull_tag"), "B-1");
    EXPECT_EQ(changes, 1);
}

TEST_F(ReproductionPageTest, RefusalsAndStoreErrorsAreShownAndKeepTheForm) {
    // Born on 2023-08-01, she is ten full months old on the pinned day of 2024-06-15, under the
    // limit of 13.
    const auto young = insert_animal({.tag = "H", .animal_type = "heifer", .birth_date = "2023-08-01"});
    const auto dry = insert_animal({.tag = "D", .milk_status = "dry", .repro_status = "dry"});
    ReproductionPage& p = open_page();

    select(p.insemination_form().animal, young);
    p.insemination_form().note->setPlainText("заметка");
    p.insemination_form().save->click();
    // The list of boxes is not cleared in this test, so its size grows from 1 to 3 and each step
    // looks at the last entry.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Проверка данных");
    EXPECT_EQ(messages[0].text, "Тёлка моложе 13 месяцев и ещё не готова к осеменению");
    EXPECT_EQ(p.insemination_form().note->toPlainText(), "заметка");

    select(p.dry_off_form().animal, dry);
    p.dry_off_form().responsible->setText("Ахмед");
    p.dry_off_form().save->click();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "Животное уже находится в сухостое");
    EXPECT_EQ(p.dry_off_form().responsible->text(), "Ахмед");

    // A failure of the store itself is no herd rule: a critical box with its text alone.
    db().execute("DROP TABLE pregnancy_checks");
    // With the table gone the save fails inside the store. The title and kind differ from those of
    // a refused rule, and the text is expected to name the table.
    select(p.pregnancy_check_form().animal, dry);
    p.pregnancy_check_form().save->click();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].kind, Kind::Critical);
    EXPECT_EQ(messages[2].title, "Ошибка");
    EXPECT_TRUE(messages[2].text.contains("pregnancy_checks")) << messages[2].text.toStdString();
    // Only the two tables that still exist can be counted. Both stay empty, since the heifer and
    // the dry cow were refused.
    EXPECT_EQ(count("inseminations") + count("dry_offs"), 0);
    EXPECT_EQ(changes, 0);
}

// ---- pregnancy check and dry-off ----

struct CheckCase {
    // The code kept as item data in the result box; the same code is expected in the stored row,
    // whatever word the box shows for it.
    const char* result;
    const char* message;
};

// The leading :: is needed here: inside korvella the plain name testing finds the project's own
// fixtures namespace, not GoogleTest's.
class PregnancyCheckMessage : public ReproductionPageTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(PregnancyCheckMessage, NamesTheRepeatDateOfADoubtfulResultOnly) {
    const auto cow = insert_animal({.tag = "7", .repro_status = "inseminated"});
    ReproductionPage& p = open_page();
    const PregnancyCheckForm& f = p.pregnancy_check_form();
    EXPECT_EQ(f.result->currentData().toString(), "pregnant");
    select(f.animal, cow);
    f.date->setDate(QDate(2024, 3, 1));
    // Chosen by code rather than by position. For a code the box does not hold, findData gives -1
    // and the box would be left with no selection.
    f.result->setCurrentIndex(f.result->findData(GetParam().result));
    f.note->setPlainText("УЗИ");
    f.save->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, GetParam().message);
    EXPECT_EQ(db().fetchone("SELECT result FROM pregnancy_checks")->text("result"), GetParam().result);
    EXPECT_EQ(f.note->toPlainText(), "");
    // The note is cleared but the date stays, so several animals checked on one day can be entered
    // without setting it again.
    EXPECT_EQ(f.date->date(), QDate(2024, 3, 1));
    EXPECT_EQ(changes, 1);
}

// The repeat comes 15 days after the check: 1 March leads to 16 March. A pregnant or open result
// ends the message after its first sentence.
INSTANTIATE_TEST_SUITE_P(Results, PregnancyCheckMessage,
                         ::testing::Values(CheckCase{"doubtful",
                                                     "Диагностика сохранена. Повтор назначен на 16.03.2024."},
                                           CheckCase{"pregnant", "Диагностика сохранена."},
                                           CheckCase{"open", "Диагностика сохранена."}));

TEST_F(ReproductionPageTest, DryOffOfAnUnconfirmedCowIsSavedWithItsWarning) {
    // Inseminated but never confirmed pregnant, which is what brings the warning. It does not stop
    // the save: the row is stored and the warning is appended to the same single box.
    const auto cow = insert_animal({.tag = "7", .milk_status = "milking", .repro_status = "inseminated"});
    ReproductionPage& p = open_page();
    const DryOffForm& f = p.dry_off_form();
    select(f.animal, cow);
    f.responsible->setText("  Ахмед ");
    f.note->setPlainText("план");
    f.save->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Запуск сохранён.\n\nПредупреждение:\n• Животное не подтверждено стельным");
    EXPECT_EQ(db().fetchone("SELECT responsible FROM dry_offs")->text("responsible"), "Ахмед");
    EXPECT_EQ(f.responsible->text(), "");
    EXPECT_EQ(f.note->toPlainText(), "");
    EXPECT_EQ(changes, 1);
}

// ---- calving ----

TEST_F(ReproductionPageTest, CalfEditorDisablesTheTagOfADeadCalfButKeepsAndSendsIt) {
    // The editor is tried without a page. Its argument is the number shown in the caption, counted
    // from 1.
    CalfEditor editor(2);
    EXPECT_EQ(editor.findChild<QLabel*>()->text(), "Телёнок 2");
    editor.tag()->setText(" 301 ");
    editor.sex()->setCurrentIndex(1);
    // Marking the calf dead greys out the tag without erasing it, so ticking the box again brings
    // back a tag already typed.
    editor.alive()->setChecked(false);
    EXPECT_FALSE(editor.tag()->isEnabled());
    EXPECT_EQ(editor.tag()->text(), " 301 ");
    // The payload trims the tag while the field keeps the spaces. The weight was never touched and
    // still stands at 0, which is sent as no weight at all rather than as zero kilograms.
    CalfInput calf = editor.payload();
    EXPECT_EQ(calf.tag, "301");
    EXPECT_EQ(calf.sex, "male");
    EXPECT_FALSE(calf.born_alive);
    EXPECT_FALSE(calf.birth_weight);

    editor.alive()->setChecked(true);
    EXPECT_TRUE(editor.tag()->isEnabled());
    editor.weight()->setValue(32.5);
    // birth_weight is an optional; comparing it with a plain number holds only when a value is
    // present and equal.
    EXPECT_EQ(editor.payload().birth_weight, 32.5);
    editor.clear();
    EXPECT_EQ(editor.tag()->text(), "");
    EXPECT_EQ(editor.sex()->currentData().toString(), "female");
    EXPECT_EQ(editor.weight()->value(), 0);
    EXPECT_TRUE(editor.alive()->isChecked());
}

TEST_F(ReproductionPageTest, CalvingSendsOnlyTheShownCalvesAndCountsTheLiveOnes) {
    const auto cow = insert_animal({.tag = "7", .herd_no = "3", .repro_status = "pregnant"});
    ReproductionPage& p = open_page();
    const CalvingForm& f = p.calving_form();
    EXPECT_EQ(f.ease->currentData().toString(), "easy");
    // \"normal\" is not on offer here, although the history can meet it in rows recorded
    // elsewhere. findData gives -1 for an absent code.
    EXPECT_EQ(f.ease->findData("normal"), -1);
    EXPECT_TRUE(f.calves[1]->isHidden());

    select(f.mother, cow);
    // The count decides which editors are visible: with 2 the first two show and the third stays
    // hidden. Only visible editors are read at the save.
    f.calf_count->setValue(2);
    EXPECT_FALSE(f.calves[0]->isHidden());
    EXPECT_FALSE(f.calves[1]->isHidden());
    EXPECT_TRUE(f.calves[2]->isHidden());
    f.time->setTime(QTime(4, 30));
    f.ease->setCurrentIndex(f.ease->findData("assisted"));
    f.calves[0]->tag()->setText("701");
    f.calves[0]->weight()->setValue(38);
    f.calves[1]->tag()->setText("702");
    f.calves[1]->sex()->setCurrentIndex(1);
    f.calves[1]->alive()->setChecked(false);
    f.calves[2]->tag()->setText("703");  // hidden: not read
    f.save->click();

    ASSERT_EQ(messages.size(), 1u);
    // Two calves are recorded but one was born dead, so only one animal card is created. The
    // stored calf_count below still says 2.
    EXPECT_EQ(messages[0].text, "Отёл сохранён. Создано карточек телят: 1.");
    const auto calving = db().fetchone("SELECT * FROM calvings");
    ASSERT_TRUE(calving);
    EXPECT_EQ(calving->integer("calf_count"), 2);
    EXPECT_EQ(calving->text("event_time"), "04:30");
    EXPECT_EQ(calving->text("ease"), "assisted");
    const auto calves = db().fetchall("SELECT * FROM calving_calves ORDER BY id");
    ASSERT_EQ(calves.size(), 2u);
    // Rows come back in id order, which follows the order of the editors. The second calf has no
    // animal behind it and its untouched weight is stored as null, not 0.
    EXPECT_EQ(calves[0].real("birth_weight"), 38.0);
    EXPECT_EQ(calves[1].integer("born_alive"), 0);
    EXPECT_TRUE(calves[1].is_null("calf_animal_id"));
    EXPECT_TRUE(calves[1].is_null("birth_weight"));
    // Of the three typed tags only 701 becomes an animal: 702 belongs to the dead calf and 703 to
    // the hidden editor.
    EXPECT_EQ(db().fetchall("SELECT tag FROM animals WHERE tag IN ('701', '702', '703')").size(), 1u);

    EXPECT_EQ(f.calf_count->value(), 1);
    EXPECT_FALSE(f.calves[0]->isHidden());
    EXPECT_TRUE(f.calves[1]->isHidden());
    // The loop takes in the hidden editors as well. A tag left in the third, here 703, would
    // otherwise reappear when the count is next raised to 3.
    for (CalfEditor* editor : f.calves) {
        EXPECT_EQ(editor->tag()->text(), "");
        EXPECT_TRUE(editor->alive()->isChecked());
    }
    EXPECT_EQ(changes, 1);
}

TEST_F(ReproductionPageTest, TripletsCreateThreeCardsAndTheWarningFollowsTheCount) {
    // A pregnant heifer whose status is only \"inseminated\", so the calving is saved with the
    // warning that she was not confirmed pregnant.
    const auto heifer =
        insert_animal({.tag = "H", .animal_type = "pregnant_heifer", .repro_status = "inseminated"});
    ReproductionPage& p = open_page();
    const CalvingForm& f = p.calving_form();
    select(f.mother, heifer);
    f.calf_count->setValue(3);
    // Gives the tags T0, T1 and T2. They have to differ, since a calf tag already in use is
    // refused.
    for (int i = 0; i < 3; ++i) f.calves[static_cast<std::size_t>(i)]->tag()->setText(QString("T%1").arg(i));
    f.save->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(
        messages[0].text,
        "Отёл сохранён. Создано карточек телят: 3.\n\nПредупреждение:\n• Животное не подтверждено стельным");
    EXPECT_EQ(db().fetchone("SELECT COUNT(*) AS n FROM animals WHERE animal_type = 'calf'")->integer("n"), 3);
    // The calving turns the pregnant heifer into a cow after calving, and the selection stays on
    // her while the list text changes.
    EXPECT_EQ(f.mother->itemText(f.mother->currentIndex()), "№ H — Корова, После отёла");
}

TEST_F(ReproductionPageTest, RefusedCalfLeavesNoCalvingAndKeepsTheForm) {
    const auto cow = insert_animal({.tag = "7", .repro_status = "pregnant"});
    insert_animal({.tag = "500", .animal_type = "calf"});
    ReproductionPage& p = open_page();
    const CalvingForm& f = p.calving_form();
    select(f.mother, cow);
    f.calf_count->setValue(2);
    // The acceptable calf comes first and the clashing one second. A save that kept what it had
    // written up to the refusal would leave 501 or the calving behind, and the snapshots would
    // differ.
    f.calves[0]->tag()->setText("501");
    f.calves[1]->tag()->setText("500");
    f.note->setPlainText("ночью");
    const std::string before = snapshot();
    f.save->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, Kind::Warning);
    EXPECT_EQ(messages[0].text, "Бирка телёнка 500 уже существует");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(f.calf_count->value(), 2);
    EXPECT_EQ(f.calves[0]->tag()->text(), "501");
    EXPECT_EQ(f.note->toPlainText(), "ночью");
    EXPECT_EQ(changes, 0);
}

// ---- reminders ----

struct ReminderCase {
    // Says in words which rule the case is about. It takes no part in the check, and the generated
    // test names use only the case index.
    const char* what;
    // Seeds the store through the fixture it is handed. It stores rows only, no page is opened.
    std::function<void(ReproductionPageTest&)> arrange;
    std::vector<std::vector<std::string>> expected;  // due, state, kind, tag, details
};

// Flattens the reminders to plain texts in the order received, so one comparison covers both
// content and order. The due date is written as year-month-day.
std::vector<std::vector<std::string>> shown(const std::vector<ReproductionReminder>& reminders) {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : reminders)
        out.push_back({r.due.toString(Qt::ISODate).toStdString(), r.state, r.kind, r.tag, r.details});
    return out;
}

// The cases need only the fixture's store and insert helpers, not its page. The leading :: again
// picks GoogleTest's namespace.
class ReminderRules : public ReproductionPageTest, public ::testing::WithParamInterface<ReminderCase> {};

TEST_P(ReminderRules, OnThePinnedDay) {
    GetParam().arrange(*this);
    // The day is passed in, so the result does not hang on the clock. In the first case the
    // insemination of 2024-05-06 plus 30 days is due on 2024-06-05, ten days before the pinned
    // day, hence \"Просрочено на 10 дн.\".
    EXPECT_EQ(shown(reproduction_reminders(db(), QDate(2024, 6, 15))), GetParam().expected);
}

// Today is 2024-06-15 in every case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReminderRules,
    ::testing::Values(
        ReminderCase{"check due 30 days after the insemination, overdue",
                     [](auto& t) { t.insert_insemination(t.insert_animal({.tag = "1"}), "2024-05-06"); },
                     {{"2024-06-05", "Просрочено на 10 дн.", "Диагностика стельности", "1",
                       "После осеменения 06.05.2024"}}},
        ReminderCase{"a check on the insemination day follows it",
                     [](auto& t) {
                         const auto a = t.insert_animal({.tag = "1"});
                         t.insert_insemination(a, "2024-05-06");
                         // Same date as the insemination, and it already counts as the check that
                         // was due. An open result calls for no repeat, so nothing is left.
                         t.insert_check(a, "2024-05-06", "open");
                     },
                     {}},
        ReminderCase{
            "a check before the latest insemination does not",
            [](auto& t) {
                const auto a = t.insert_animal({.tag = "1", .repro_status = "inseminated"});
                t.insert_insemination(a, "2024-01-10");
                // This check answers the January insemination only. The one of 2024-06-14 is later
                // and still waits: 30 days on is 2024-07-14, which is 29 days from the pinned day.
                t.insert_check(a, "2024-02-10", "open");
                t.insert_insemination(a, "2024-06-14");
            },
            {{"2024-07-14", "Через 29 дн.", "Диагностика стельности", "1", "После осеменения 14.06.2024"}}},
        ReminderCase{"doubtful check gives a repeat on its date",
                     [](auto& t) {
                         const auto a = t.insert_animal({.tag = "1", .repro_status = "inseminated"});
                         t.insert_insemination(a, "2024-02-10");
                         // The last argument is the date of the repeat. From 2024-03-16 to
                         // 2024-06-15 there are 91 days, and the check itself has already settled
                         // the first reminder of the insemination.
                         t.insert_check(a, "2024-03-01", "doubtful", "2024-03-16");
                     },
                     {{"2024-03-16", "Просрочено на 91 дн.", "Повторная диагностика", "1",
                       "Сомнительный результат 01.03.2024"}}},
        ReminderCase{"a later open check removes the repeat",
                     [](auto& t) {
                         const auto a = t.insert_animal({.tag = "1"});
                         t.insert_insemination(a, "2024-02-10");
                         t.insert_check(a, "2024-03-01", "doubtful", "2024-03-16");
                         // The latest check decides: being open and without a repeat date, it
                         // cancels the repeat asked for by the doubtful one.
                         t.insert_check(a, "2024-03-16", "open");
                     },
                     {}},
        ReminderCase{
            "expected calving 283 days after the insemination of a pregnant or dry cow",
            [](auto& t) {
                const auto a = t.insert_animal({.tag = "1", .repro_status = "pregnant"});
                t.insert_insemination(a, "2024-01-10");
                t.insert_check(a, "2024-02-10", "pregnant");
                // The second cow is dry rather than pregnant by status and still gets her calving
                // date. For both, 2024-01-10 plus 283 days is 2024-10-19, 126 days ahead; with
                // equal date and kind the tags set the order.
                const auto b = t.insert_animal({.tag = "2", .milk_status = "dry", .repro_status = "dry"});
                t.insert_insemination(b, "2024-01-10");
                t.insert_check(b, "2024-02-10", "pregnant");
            },
            {{"2024-10-19", "Через 126 дн.", "Ожидаемый отёл", "1", "Расчёт от осеменения 10.01.2024"},
             {"2024-10-19", "Через 126 дн.", "Ожидаемый отёл", "2", "Расчёт от осеменения 10.01.2024"}}},
        ReminderCase{"dry-off control on day 305 of a milking cow only",
                     [](auto& t) {
                         // 2024-01-01 plus 305 days is 2024-11-01 in a leap year, 139 days ahead.
                         // The second cow calved on the same day but is already dry and has
                         // nothing left to control.
                         t.insert_animal(
                             {.tag = "1", .milk_status = "milking", .last_calving_date = "2024-01-01"});
                         t.insert_animal({.tag = "2",
                                          .milk_status = "dry",
                                          .repro_status = "dry",
                                          .last_calving_date = "2024-01-01"});
                     },
                     {{"2024-11-01", "Через 139 дн.", "Контроль запуска", "1", "305-й день лактации"}}},
        ReminderCase{"an unchecked insemination keeps its reminder after a calving",
                     [](auto& t) {
                         // A calving does not settle an insemination, only a check does:
                         // 2023-08-20 plus 30 days is 2023-09-19, by now 270 days late. The
                         // postpartum milk status also counts for the dry-off control, so
                         // 2024-06-01 plus 305 days gives 2025-04-02.
                         const auto a = t.insert_animal({.tag = "1",
                                                         .milk_status = "postpartum",
                                                         .repro_status = "postpartum",
                                                         .last_calving_date = "2024-06-01"});
                         t.insert_insemination(a, "2023-08-20");
                     },
                     {{"2023-09-19", "Просрочено на 270 дн.", "Диагностика стельности", "1",
                       "После осеменения 20.08.2023"},
                      {"2025-04-02", "Через 291 дн.", "Контроль запуска", "1", "305-й день лактации"}}},
        ReminderCase{
            "today and tomorrow",
            [](auto& t) {
                // The two edges around the pinned day: May has 31 days, so 16 May leads to 15
                // June, worded as today, and 17 May to 16 June, one day ahead.
                t.insert_insemination(t.insert_animal({.tag = "1"}), "2024-05-16");
                t.insert_insemination(t.insert_animal({.tag = "2"}), "2024-05-17");
            },
            {{"2024-06-15", "Сегодня", "Диагностика стельности", "1", "После осеменения 16.05.2024"},
             {"2024-06-16", "Через 1 дн.", "Диагностика стельности", "2", "После осеменения 17.05.2024"}}},
        ReminderCase{"archived animals, bulls and calves get none",
                     [](auto& t) {
                         t.insert_insemination(t.insert_animal({.tag = "1", .is_disposed = true}),
                                               "2024-06-01");
                         // The milk status and calving date are those that give a cow her dry-off
                         // control, so only the category can be what keeps this calf out.
                         t.insert_animal({.tag = "2",
                                          .animal_type = "calf",
                                          .milk_status = "milking",
                                          .last_calving_date = "2024-01-01"});
                     },
                     {}},
        ReminderCase{
            "one date: kinds in text order, then tags",
            [](auto& t) {
                // due 2024-07-01 for all three kinds
                t.insert_insemination(t.insert_animal({.tag = "9"}), "2024-06-01");
                // Tags are compared as text, so \"10\" comes before \"9\" although 9 went in
                // first.
                t.insert_insemination(t.insert_animal({.tag = "10"}), "2024-06-01");
                // 2023-08-31 plus 305 days is also 2024-07-01. Tag 8 comes before 9, yet this row
                // stands after both checks because the kind is compared first.
                t.insert_animal({.tag = "8", .milk_status = "milking", .last_calving_date = "2023-08-31"});
                const auto c = t.insert_animal({.tag = "7", .repro_status = "inseminated"});
                t.insert_insemination(c, "2024-05-01");
                // The check is dated a day after the pinned day and still counts: it settles the
                // May insemination and brings its repeat date. Its kind sorts last, so the lowest
                // tag ends up at the bottom.
                t.insert_check(c, "2024-06-16", "doubtful", "2024-07-01");
            },
            {{"2024-07-01", "Через 16 дн.", "Диагностика стельности", "10", "После осеменения 01.06.2024"},
             {"2024-07-01", "Через 16 дн.", "Диагностика стельности", "9", "После осеменения 01.06.2024"},
             {"2024-07-01", "Через 16 дн.", "Контроль запуска", "8", "305-й день лактации"},
             {"2024-07-01", "Через 16 дн.", "Повторная диагностика", "7",
              "Сомнительный результат 16.06.2024"}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ReproductionPageTest, RemindersTabColoursOverdueRowsAndTheCardsCountEveryReminder) {
    // Twenty equal reminders due on 2024-11-01, so that a cap on the cards or the table would
    // show. The animals below add one or two of each other kind.
    for (int i = 0; i < 20; ++i)
        insert_animal(
            {.tag = "M" + std::to_string(i), .milk_status = "milking", .last_calving_date = "2024-01-01"});
    insert_insemination(insert_animal({.tag = "late"}), "2024-05-06");
    insert_insemination(insert_animal({.tag = "now"}), "2024-05-16");
    const auto p1 = insert_animal({.tag = "P", .repro_status = "pregnant"});
    insert_insemination(p1, "2024-01-10");
    insert_check(p1, "2024-02-10", "pregnant");
    const auto d1 = insert_animal({.tag = "D", .repro_status = "inseminated"});
    insert_insemination(d1, "2024-05-01");
    insert_check(d1, "2024-06-01", "doubtful", "2024-06-16");

    ReproductionPage& p = open_page();
    // The first card adds the late and today's checks, then come one repeat, twenty dry-offs and
    // one calving. Together they make the 24 rows expected in the table.
    EXPECT_EQ(card(0), "2");
    EXPECT_EQ(card(1), "1");
    EXPECT_EQ(card(2), "20");
    EXPECT_EQ(card(3), "1");

    const QTableView* t = p.reminders_table();
    ASSERT_EQ(rows(t), 24);
    EXPECT_EQ(row(t, 0), (QStringList{"05.06.2024", "Просрочено на 10 дн.", "Диагностика стельности", "late",
                                      "Корова", "После осеменения 06.05.2024"}));
    // The rows run by due date: 5 June, then today, then the repeat of 16 June, the calving of 19
    // October and the dry-offs of November.
    EXPECT_EQ(row(t, 1)[1], "Сегодня");
    EXPECT_EQ(row(t, 2)[2], "Повторная диагностика");
    EXPECT_EQ(row(t, 3)[2], "Ожидаемый отёл");  // 19.10.2024 before 01.11.2024 although 19 > 01
    EXPECT_EQ(row(t, 4)[0], "01.11.2024");
    const QColor yellow("#fff3bf");
    const auto background = [t](int r, int c) { return t->model()->index(r, c).data(Qt::BackgroundRole); };
    // The colour must cover the whole overdue row, not one cell. The row due today is the nearest
    // neighbour and must carry no background at all.
    for (int c = 0; c < t->model()->columnCount(); ++c) {
        EXPECT_EQ(background(0, c).value<QBrush>().color(), yellow);
        EXPECT_FALSE(background(1, c).isValid());
    }
}

// ---- history ----

TEST_F(ReproductionPageTest, HistoryListsEveryEventNewestFirstWithTheCurrentCategory) {
    ReproductionService service(db());
    const auto heifer = insert_animal({.tag = "H", .animal_type = "heifer", .repro_status = "open"});
    // In January she is still a heifer, but the history names the category she has now: after the
    // pregnant check below, all her rows read \"Нетель\", this one included.
    service.inseminate(heifer, "2024-01-31", "synchronization", "Иванов", "B-1", "L-7", "Овсинх", "первое");
    // No repeat date is passed; the service sets it 15 days on, which the history shows as
    // 16.03.2024.
    service.pregnancy_check(heifer, "2024-03-01", "doubtful", "");
    service.pregnancy_check(heifer, "2024-03-16", "pregnant", "");
    service.dry_off(heifer, "2024-06-15", " Ахмед ", "");
    const auto cow = insert_animal({.tag = "7", .repro_status = "pregnant"});
    service.inseminate(cow, "2024-06-15", "natural");
    service.calving(cow, "2024-06-15", "", "difficult", {CalfInput("C-1", "female")});
    // Disposed of after her calving. Her event must remain in the history, unlike the reminders,
    // which leave archived animals out.
    const auto archived = insert_animal({.tag = "A", .repro_status = "pregnant"});
    // Born dead and without a tag. The history still counts the calf, since it shows the calf
    // count of the calving and not the cards created.
    service.calving(archived, "2024-02-02", "23:15", "easy", {CalfInput("", "male", false)}, "мёртвый");
    dispose(archived);
    // Recorded elsewhere with an ease this page does not offer.
    db().execute(
        "INSERT INTO calvings(animal_id, event_date, event_time, ease, calf_count, created_at) "
        "VALUES (?, '2024-01-05', '', 'normal', 2, '2024-01-05 10:00:00')",
        {cow});
    insert_check(cow, "2024-06-15", "open");  // of one date the events come by name, descending

    open_page();
    QTableView* t = open_history();
    // Four events of the heifer, four of the cow with the two rows added directly, and one of the
    // archived animal.
    ASSERT_EQ(rows(t), 9);
    const std::vector<QStringList> expected = {
        {"15.06.2024", "Отёл", "7", "Корова", "Телят: 1", "", "Трудный", ""},
        {"15.06.2024", "Осеменение", "7", "Корова", "Естественная охота", "", "", ""},
        {"15.06.2024", "Запуск", "H", "Нетель", "Сухостой", "Ахмед", "", ""},
        {"15.06.2024", "Диагностика", "7", "Корова", "Пустая", "", "", ""},
        {"16.03.2024", "Диагностика", "H", "Нетель", "Стельная", "", "", ""},
        {"01.03.2024", "Диагностика", "H", "Нетель", "Сомнительная", "", "Повтор: 16.03.2024", ""},
        {"02.02.2024", "Отёл", "A", "Корова", "Телят: 1", "23:15", "Лёгкий", "мёртвый"},
        // 31.01 below 02.02: the rows go by date, not by the day of the month
        {"31.01.2024", "Осеменение", "H", "Нетель", "Схема синхронизации", "Иванов / B-1", "L-7 / Овсинх",
         "первое"},
        {"05.01.2024", "Отёл", "7", "Корова", "Телят: 2", "", "normal", ""},
    };
    // Texts are compared cell by cell, which also fixes the fallback for an unknown ease:
    // \"normal\" has no word on this page and appears as stored.
    for (int r = 0; r < rows(t); ++r) EXPECT_EQ(row(t, r), expected[static_cast<std::size_t>(r)]) << r;
    EXPECT_EQ(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(t->isSortingEnabled());

    // A header click on the date sorts by the date, not its text; the events of one day keep their
    // order.
    t->sortByColumn(0, Qt::AscendingOrder);
    // Sorted as text, 01.03.2024 would come first. By date it follows 02.02.2024.
    EXPECT_EQ(column(t, 0), (QStringList{"05.01.2024", "31.01.2024", "02.02.2024", "01.03.2024", "16.03.2024",
                                         "15.06.2024", "15.06.2024", "15.06.2024", "15.06.2024"}));
    // The first five dates are unique, so mid(5) leaves the four events of 15 June. They stand as
    // they did before the click: turning the date order round must not turn them round too.
    EXPECT_EQ(column(t, 1).mid(5), (QStringList{"Отёл", "Осеменение", "Запуск", "Диагностика"}));
    // Other columns by their text.
    t->sortByColumn(2, Qt::AscendingOrder);
    // Four rows of the cow, one of the archived animal and four of the heifer, nine in all.
    EXPECT_EQ(column(t, 2), (QStringList{"7", "7", "7", "7", "A", "H", "H", "H", "H"}));
}

TEST_F(ReproductionPageTest, HistoryIsReadWhenItsTabIsShownAfterARefreshAndAtOnceWhileShown) {
    ReproductionService service(db());
    const auto cow = insert_animal({.tag = "7"});
    service.inseminate(cow, "2024-05-01", "natural");
    ReproductionPage& p = open_page();
    QTableView* t = p.history_table();
    // The opening refresh only marks the hidden history as out of date, so the stored event has
    // not been read yet.
    EXPECT_EQ(rows(t), 0) << "read while hidden";

    open_history();
    EXPECT_EQ(column(t, 0), QStringList{"01.05.2024"});

    // Hidden again: a refresh leaves the rows as they were until the tab is shown.
    p.tabs()->setCurrentIndex(0);
    service.pregnancy_check(cow, "2024-06-01", "open", "");
    p.refresh();
    // The store holds two events by now; the old single row shows that the refresh did not read
    // for a hidden tab.
    EXPECT_EQ(rows(t), 1);
    open_history();
    EXPECT_EQ(column(t, 0), (QStringList{"01.06.2024", "01.05.2024"}));

    // Switching tabs without a refresh reads nothing.
    service.inseminate(cow, "2024-06-10", "natural");
    p.tabs()->setCurrentIndex(0);
    open_history();
    // The third event is in the store but no refresh has run since, so the history does not count
    // as out of date and the tab shows its two rows again.
    EXPECT_EQ(rows(t), 2);

    // On screen: the refresh fills it at once.
    p.refresh();
    EXPECT_EQ(column(t, 0), (QStringList{"10.06.2024", "01.06.2024", "01.05.2024"}));
}

// After a few changed events or animals the history is mended in place, and each list of the page
// with it; all must show exactly what a page filled afresh shows, in the same order.
TEST_F(ReproductionPageTest, AMendedPageEqualsOneFilledAfresh) {
    // Seeds events that share dates, two services on 1 May among them, so a mended row has several
    // possible places and a wrong tie order would show.
    ReproductionService service(db());
    const auto cow = insert_animal({.tag = "7", .repro_status = "open"});
    const auto heifer = insert_animal({.tag = "H", .animal_type = "heifer", .repro_status = "open"});
    const auto other = insert_animal({.tag = "9", .repro_status = "open"});
    service.inseminate(cow, "2024-05-01", "natural");
    service.inseminate(heifer, "2024-05-01", "natural");
    service.pregnancy_check(heifer, "2024-06-01", "pregnant", "");
    service.inseminate(other, "2024-04-01", "natural");
    ReproductionPage& p = open_page();
    open_history();
    // The changes run in turn on one page and build on each other: the animal disposed of in one
    // step is deleted in the next. A new step has to fit the state left by those above it. The
    // local name hides the fixture's signal counter.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a service of one date with others",
         [&] { service.inseminate(other, "2024-05-01", "natural", "Петров", "B-9"); }},
        {"an inseminator renamed", [&] { db().execute("UPDATE inseminations SET inseminator = 'Сидоров'"); }},
        {"a check", [&] { service.pregnancy_check(cow, "2024-06-01", "doubtful", ""); }},
        {"a calving on a day of checks",
         [&] { service.calving(heifer, "2024-06-01", "", "easy", {CalfInput("C-1", "female")}); }},
        {"a dry-off", [&] { service.dry_off(cow, "2024-06-12", "Ахмед", ""); }},
        {"a tag renamed", [&] { db().execute("UPDATE animals SET tag = '70' WHERE id = ?", {cow}); }},
        {"an animal's note only", [&] { db().execute("UPDATE animals SET note = 'x' WHERE id = ?", {other}); }},
        {"an event deleted", [&] { db().execute("DELETE FROM inseminations WHERE animal_id = ? AND event_date = '2024-04-01'", {other}); }},
        {"an animal disposed", [&] { dispose(other); }},
        {"an animal deleted with her events", [&] { db().execute("DELETE FROM animals WHERE id = ?", {other}); }},
        {"a new female", [&] { insert_animal({.tag = "8", .repro_status = "open"}); }},
        {"nothing the page shows", [&] { db().set_setting("x", "y"); }},
    };
    // Puts everything outside the history into one list: the entries of each combo box, the
    // reminder rows and the card values. Two pages built alike hold their boxes in the same order,
    // so the lists can be compared directly.
    const auto lists = [](ReproductionPage& page) {
        std::vector<QStringList> out;
        for (const QComboBox* box : page.findChildren<QComboBox*>()) {
            QStringList items;
            // The id is joined to the text, so an entry with the right words but the wrong animal
            // behind it counts as a difference.
            for (int i = 0; i < box->count(); ++i) items << box->itemText(i) + "|" + box->itemData(i).toString();
            out.push_back(items);
        }
        const QTableView* reminders = page.reminders_table();
        for (int r = 0; r < reminders->model()->rowCount(); ++r) out.push_back(row(reminders, r));
        for (const SummaryCard* card : page.cards()) out.push_back({card->value_label()->text()});
        return out;
    };
    for (const auto& [name, change] : changes) {
        change();
        p.refresh();
        // Built anew in each round, so it has no earlier rows to mend and must read everything
        // from the store.
        ReproductionPage fresh(db());
        fresh.refresh();
        // Done after the refresh, as the history is filled only once its tab is in front. Without
        // this the new page would show no history rows at all.
        for (int i = 0; i < fresh.tabs()->count(); ++i)
            if (fresh.tabs()->tabText(i) == "История") fresh.tabs()->setCurrentIndex(i);
        // An ASSERT, because the loop below reads both tables up to the same row number.
        ASSERT_EQ(rows(p.history_table()), rows(fresh.history_table())) << name;
        for (int r = 0; r < rows(p.history_table()); ++r)
            EXPECT_EQ(row(p.history_table(), r), row(fresh.history_table(), r)) << name << ", row " << r;
        EXPECT_EQ(lists(p), lists(fresh)) << name;
    }
}

TEST_F(ReproductionPageTest, ListTabsKeepTheUsersSortAcrossARefreshAndTheirOwnOrderOtherwise) {
    ReproductionService service(db());
    // The tags are inserted in an order that is neither rising nor falling, so insertion order
    // cannot pass for either sort.
    for (const char* tag : {"B", "C", "A"})
        service.inseminate(insert_animal({.tag = tag}), "2024-05-01", "natural");
    ReproductionPage& p = open_page();
    QTableView* history = open_history();
    QTableView* reminders = p.reminders_table();

    history->sortByColumn(2, Qt::AscendingOrder);
    reminders->sortByColumn(3, Qt::DescendingOrder);
    // Added after both sorts were chosen, so the refresh has to place the new rows within the
    // user's order. By date D would head the history, and by due date it would end the reminders.
    service.inseminate(insert_animal({.tag = "D"}), "2024-06-01", "natural");
    p.refresh();
    EXPECT_EQ(column(history, 2), (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(column(reminders, 3), (QStringList{"D", "C", "B", "A"}));
    // The header arrow is checked as well, as it must go on matching the rows after the refill.
    EXPECT_EQ(history->horizontalHeader()->sortIndicatorSection(), 2);
    EXPECT_EQ(reminders->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Back on the date column: the rows stand as read, newest events first (of one date the latest
    // record first) and nearest reminders first (of one date by tag).
    history->sortByColumn(0, Qt::DescendingOrder);
    reminders->sortByColumn(0, Qt::AscendingOrder);
    p.refresh();
    // D has the newest date. The other three share 1 May and were stored as B, C, A, so the latest
    // record first gives A, C, B.
    EXPECT_EQ(column(history, 2), (QStringList{"D", "A", "C", "B"}));
    // A, B and C are due on 31 May and D on 1 July, so here the nearest date leads and the tags
    // break the tie.
    EXPECT_EQ(column(reminders, 3), (QStringList{"A", "B", "C", "D"}));
    EXPECT_TRUE(history->isSortingEnabled());
    EXPECT_TRUE(reminders->isSortingEnabled());
}

TEST_F(ReproductionPageTest, HistoryCopiesTheSelectedRowsAndItsHeadersFollowTheInterfaceLanguage) {
    ReproductionService service(db());
    const auto cow = insert_animal({.tag = "7"});
    service.inseminate(cow, "2024-05-01", "natural", "Петров", "B-2");
    service.dry_off(cow, "2024-06-01", "Ахмед", "");
    ReproductionPage& p = open_page();
    enable_table_copy(&p);  // as the window does for every page
    QTableView* t = open_history();
    const auto shortcuts = t->findChildren<QShortcut*>();
    ASSERT_EQ(shortcuts.size(), 1);
    // Row 0 is the dry-off of 1 June, being newer; row 1 is the insemination.
    t->selectRow(1);
    // The signal is raised directly instead of pressing keys, so the test does not depend on a
    // window having the focus.
    emit shortcuts.front()->activated();
    // The eight cells are joined by seven tabs. The two empty ones at the end keep their tabs, so
    // the columns still line up when pasted.
    EXPECT_EQ(QApplication::clipboard()->text(),
              "01.05.2024\tОсеменение\t7\tКорова\tЕстественная охота\tПетров / B-2\t\t");
    EXPECT_EQ(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(t->model()->flags(t->model()->index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

    // The header is asked for again at each call. After the language change the new words are
    // expected at once, with no refresh of the page in between.
    const auto header = [t](int c) { return t->model()->headerData(c, Qt::Horizontal).toString(); };
    EXPECT_EQ(header(5), "Исполнитель / бык");
    set_runtime_language("kk");
    EXPECT_EQ(header(5), "Орындаушы / бұқа");
    EXPECT_EQ(header(0), "Күні");
}

TEST_F(ReproductionPageTest, HistoryShowsTheProgramsWordsInTheInterfaceLanguageAndTheFarmsAsWritten) {
    ReproductionService service(db());
    const auto cow = insert_animal({.tag = "7"});
    // The note opens with a word the program translates as an event name. Here it is the farm's
    // own text, so it must come through unchanged.
    service.inseminate(cow, "2024-05-01", "natural", "Петров", "B-2", "", "", "Осеменение вечером");
    service.pregnancy_check(cow, "2024-05-20", "doubtful");
    service.dry_off(cow, "2024-06-01", "Ахмед", "");
    // Read back from the store rather than written out, so the test covers the wording of the
    // repeat and not the rule that sets its date.
    const QString repeat_on = QString::fromStdString(
        display_date(db().fetchone("SELECT next_check_date FROM pregnancy_checks")->text("next_check_date")));
    for (const char* language : {"ru", "kk", "ky"}) {
        SCOPED_TRACE(language);
        set_runtime_language(language);
        const auto w = [](const char* russian) { return shown_text(QString::fromUtf8(russian)); };
        // Guards the test itself: with no translation at hand shown_text would give the Russian
        // word back, and the comparisons below would pass without proving a thing.
        if (std::string_view(language) != "ru") {
            EXPECT_NE(w("Сухостой"), "Сухостой");
        }
        const std::vector<QStringList> expected = {
            {"01.06.2024", w("Запуск"), "7", w("Корова"), w("Сухостой"), "Ахмед", "", ""},
            {"20.05.2024", w("Диагностика"), "7", w("Корова"), w("Сомнительная"), "",
             w("Повтор:") + " " + repeat_on, ""},
            {"01.05.2024", w("Осеменение"), "7", w("Корова"), w("Естественная охота"), "Петров / B-2", "",
             "Осеменение вечером"},  // the farm's note as written
        };
        // A new page for each language, so what is seen here is the first fill. Filling again
        // after a change of language has its own test below.
        ReproductionPage page(db());
        page.refresh();
        // Taken by position, since the caption differs from language to language; the history is
        // the last tab.
        page.tabs()->setCurrentIndex(page.tabs()->count() - 1);
        const QAbstractItemModel* model = page.history_table()->model();
        ASSERT_EQ(model->rowCount(), 3);
        for (int r = 0; r < 3; ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c) cells << model->index(r, c).data().toString();
            EXPECT_EQ(cells, expected[static_cast<std::size_t>(r)]) << r;
        }
    }
}

// A refresh with nothing new in the store leaves the history as it stands, unless the interface
// language changed: its event names are in that language.
TEST_F(ReproductionPageTest, TheHistoryIsFilledAgainInANewLanguageWithoutAWrite) {
    ReproductionService service(db());
    // Stored before the page opens and the only write in the test, so the later refresh finds no
    // new data and has the language alone to act on.
    service.dry_off(insert_animal({.tag = "7"}), "2024-06-01", "Ахмед", "");
    ReproductionPage& p = open_page();
    QTableView* t = open_history();
    EXPECT_EQ(cell(t, 0, 1), "Запуск");
    set_runtime_language("kk");
    p.refresh();
    // The pair belongs together: the first check asks for the translated word, the second rules
    // out that it is simply the Russian one.
    EXPECT_EQ(cell(t, 0, 1), shown_text(QStringLiteral("Запуск")));
    EXPECT_NE(cell(t, 0, 1), "Запуск");
}

TEST_F(ReproductionPageTest, RemindersAndAnimalListsShowTheProgramsWordsInTheInterfaceLanguage) {
    // 16 May plus 30 days is the pinned 15 June, which brings up the word for today, one of those
    // to be translated.
    insert_insemination(insert_animal({.tag = "now", .repro_status = "inseminated"}), "2024-05-16");
    for (const char* language : {"ru", "tg"}) {
        SCOPED_TRACE(language);
        set_runtime_language(language);
        const auto w = [](const char* russian) { return shown_text(QString::fromUtf8(russian)); };
        if (std::string_view(language) != "ru") {
            EXPECT_NE(w("Сегодня"), "Сегодня");
        }
        ReproductionPage page(db());
        page.refresh();
        // Only the words pass through the translation; the tag and both dates must look the same
        // in each language.
        EXPECT_EQ(row(page.reminders_table(), 0),
                  (QStringList{"15.06.2024", w("Сегодня"), w("Диагностика стельности"), "now", w("Корова"),
                               w("После осеменения") + " 16.05.2024"}));
        EXPECT_EQ(page.insemination_form().animal->itemText(0),
                  "№ now — " + w("Корова") + ", " + w("Осеменена"));
    }
}

// Without a write the lists and reminders stand, but a new interface language fills them again: their
// words are in it.
TEST_F(ReproductionPageTest, TheListsAndRemindersAreFilledAgainInANewLanguageWithoutAWrite) {
    insert_insemination(insert_animal({.tag = "now", .repro_status = "inseminated"}), "2024-05-16");
    ReproductionPage& p = open_page();
    EXPECT_EQ(cell(p.reminders_table(), 0, 1), "Сегодня");
    set_runtime_language("tg");
    p.refresh();
    const QString today = shown_text(QStringLiteral("Сегодня"));
    // Without this the next check could pass on a table that was never filled again.
    EXPECT_NE(today, "Сегодня");
    EXPECT_EQ(cell(p.reminders_table(), 0, 1), today);
    // The animal lists follow the same rule as the reminders: category and status are turned into
    // the new language, while the tag stays.
    EXPECT_EQ(p.insemination_form().animal->itemText(0),
              "№ now — " + shown_text(QStringLiteral("Корова")) + ", " + shown_text(QStringLiteral("Осеменена")));
}

}  // namespace
}  // namespace korvella
