/*
 * Exercises the animal card and its editor by calling save(), edit() or choose_photo() directly,
 * with DialogAnswers replying to message boxes, file choosers and nested dialogs. Input goes from
 * the form's widgets through save() to the store and is read back with AnimalService; the card
 * works the other way, from stored rows to labels and tables. A card reads the store when it is
 * built, so rows have to be inserted first. Day counts are reckoned from 2024-06-15, the day the
 * fixture treats as today.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

#include "domain/animals.h"
#include "support/dialog_answers.h"
#include "support/herd_fixture.h"
#include "ui/common/animal_ui.h"
#include "ui/common/runtime_translate.h"

namespace korvella {
namespace {

// The code is looked up as item data, not as the visible label, so this works whatever language
// the labels are in. An unknown code gives index -1, which leaves the box with no choice at all.
void choose_combo(QComboBox* combo, const char* code) { combo->setCurrentIndex(combo->findData(code)); }

// Pins the interface language to Russian, because the expected texts are Russian literals. The
// base fixture is set up first and torn down last.
class AnimalCardTest : public testing::HerdTest {
  protected:
    void SetUp() override {
        HerdTest::SetUp();
        set_runtime_language("ru");
    }
    void TearDown() override {
        // The language is not held by the fixture object, so it would carry over into the next
        // test if it were not set again here.
        set_runtime_language("uz_cyrl");
        HerdTest::TearDown();
    }
    // Built with the fixture object, so it is in place before SetUp and outlives TearDown.
    // on_dialog receives a nested dialog and returns its result, file_answer is the path a file
    // chooser gives, and messages, files and dialogs_run record what happened.
    testing::DialogAnswers answers;
};

TEST_F(AnimalCardTest, OpenAnimalCardWarnsForAMissingAnimalAndOpensNothing) {
    // No animal has this id, so the call must give up before a card is run: one warning, false,
    // and no dialog.
    EXPECT_FALSE(open_animal_card(db(), 4242, nullptr));
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].kind, dialogs::Kind::Warning);
    EXPECT_EQ(answers.messages[0].title, "Korvella 305");
    EXPECT_EQ(answers.messages[0].text, "Животное не найдено");
    EXPECT_EQ(answers.dialogs_run, 0);
}

TEST_F(AnimalCardTest, OpenAnimalCardRunsTheCardOfAnExistingAnimal) {
    const auto id = add_animal("A-1");
    QString shown;
    answers.on_dialog = [&](QDialog& dialog) {
        // A cast to a reference, so any other kind of dialog throws bad_cast and fails the test.
        // The header is copied here because the card is out of reach once open_animal_card
        // returns.
        auto& card = dynamic_cast<AnimalCardDialog&>(dialog);
        shown = card.header()->text();
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(open_animal_card(db(), id, nullptr));
    EXPECT_EQ(answers.dialogs_run, 1);
    EXPECT_EQ(shown, "Бирка № A-1 — Корова");
    EXPECT_TRUE(answers.messages.empty());
}

// ---- editor ----

class AnimalEditorTest : public AnimalCardTest {
  protected:
    using Form = AnimalEditorDialog::Form;

    // Fills a new animal's form with valid values; a case then spoils one field.
    static void fill_valid(const Form& f, const QString& tag = "N-1") {
        // Dates are typed day first: 01.02.2022 is 1 February, stored as 2022-02-01. The arrival
        // 3.4.2022 shows that leading zeros may be left out; it is stored as 2022-04-03 and lies
        // after the birth, as save() demands.
        f.tag->setText(tag);
        f.birth_date->setText("01.02.2022");
        f.arrival_date->setText("3.4.2022");
        f.breed->setText("Голштинская");
        f.herd_no->setText("2");
        f.note->setPlainText("первая строка\nвторая");
    }
};

TEST_F(AnimalEditorTest, AddingStoresTheFormAndSetsSavedId) {
    AnimalEditorDialog editor(db());
    EXPECT_EQ(editor.windowTitle(), "Добавить животное");
    // A new form starts as a female cow, a pair the sex rules accept, so fill_valid() need not
    // touch either box.
    EXPECT_EQ(editor.form().animal_type->currentData().toString(), "cow");
    EXPECT_EQ(editor.form().sex->currentData().toString(), "female");
    fill_valid(editor.form());
    editor.save();

    // The dialog was never run; save() itself accepts it on success and leaves it unaccepted on a
    // refusal.
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    // saved_id() is optional and is dereferenced on the next line, so the test has to stop here if
    // it is empty.
    ASSERT_TRUE(editor.saved_id());
    const Row stored = AnimalService(db()).get(*editor.saved_id());
    EXPECT_EQ(stored.text("tag"), "N-1");
    EXPECT_EQ(stored.text("birth_date"), "2022-02-01");
    EXPECT_EQ(stored.text("arrival_date"), "2022-04-03");
    EXPECT_EQ(stored.text("breed"), "Голштинская");
    EXPECT_EQ(stored.text("note"), "первая строка\nвторая");
    EXPECT_TRUE(answers.messages.empty());
}

TEST_F(AnimalEditorTest, LoadingShowsStoredCodesAndLeavesMissingDatesEmpty) {
    const auto id = add_animal("B-7", "bull", "male");
    AnimalEditorDialog editor(db(), id);
    const Form& f = editor.form();
    EXPECT_EQ(editor.windowTitle(), "Редактировать животное");
    EXPECT_EQ(f.tag->text(), "B-7");
    // The tag can be typed for a new animal only; on an existing one the field is locked and the
    // tooltip says why.
    EXPECT_TRUE(f.tag->isReadOnly());
    EXPECT_EQ(f.tag->toolTip(), "Номер бирки после создания не изменяется");
    EXPECT_EQ(f.animal_type->currentData().toString(), "bull");
    EXPECT_EQ(f.sex->currentData().toString(), "male");
    // add_animal() stored no dates here, and the form shows the gap as an empty field, not as
    // today's date.
    EXPECT_EQ(f.birth_date->text(), "");
    EXPECT_EQ(f.arrival_date->text(), "");

    // Plain SQL puts in a category that the box does not know. The form then falls back to its
    // first entry instead of showing an empty box.
    db().execute("UPDATE animals SET birth_date = '2020-03-09', animal_type = 'unknown' WHERE id = ?", {id});
    AnimalEditorDialog again(db(), id);
    EXPECT_EQ(again.form().birth_date->text(), "09.03.2020");
    EXPECT_EQ(again.form().animal_type->currentIndex(), 0);
}

TEST_F(AnimalEditorTest, EditingKeepsTheTagAndStoresChanges) {
    const auto id = add_animal("E-1");
    AnimalEditorDialog editor(db(), id);
    editor.form().group_name->setText("Группа 3");
    // Both dates are still empty at this point, so the save also shows that they may be left out.
    editor.save();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(editor.saved_id(), id);
    EXPECT_EQ(AnimalService(db()).get(id).text("group_name"), "Группа 3");
    EXPECT_EQ(AnimalService(db()).get(id).text("tag"), "E-1");
}

TEST_F(AnimalEditorTest, RefusalsWarnKeepTheDialogOpenWithTheInputAndStoreNothing) {
    add_animal("TAKEN");
    // Each case starts from the valid form and spoils one field, so the message can be traced to
    // that field. The future birth also pins the order of the checks: 16.06.2024 is one day past
    // today and later than the arrival on 03.04.2022 as well, yet the message about the future is
    // the one expected.
    const struct {
        const char* what;
        // The stored form 2022-04-03 is refused as typed input, a tag of two blanks counts as
        // missing, and an arrival on 01.01.2022 is one month before the birth on 01.02.2022. The
        // photo field is read-only for the user, but setText() still works on it.
        std::function<void(const Form&)> spoil;
        const char* message;
    } cases[] = {
        {"impossible date", [](const Form& f) { f.birth_date->setText("31.02.2023"); },
         "Дата должна быть в формате ДД.ММ.ГГГГ"},
        {"malformed arrival", [](const Form& f) { f.arrival_date->setText("2022-04-03"); },
         "Дата должна быть в формате ДД.ММ.ГГГГ"},
        {"no tag", [](const Form& f) { f.tag->setText("  "); }, "Номер бирки обязателен"},
        {"duplicate tag", [](const Form& f) { f.tag->setText("TAKEN"); },
         "Животное с такой биркой уже существует"},
        {"female bull", [](const Form& f) { choose_combo(f.animal_type, "bull"); },
         "Бык должен иметь мужской пол"},
        {"male cow", [](const Form& f) { choose_combo(f.sex, "male"); },
         "Корова, тёлка и нетель должны иметь женский пол"},
        {"future birth", [](const Form& f) { f.birth_date->setText("16.06.2024"); },
         "Дата рождения не может быть в будущем"},
        {"arrival before birth", [](const Form& f) { f.arrival_date->setText("01.01.2022"); },
         "Дата поступления не может быть раньше даты рождения"},
        {"missing photo", [](const Form& f) { f.photo_path->setText("/nonexistent/cow.jpg"); },
         "Файл фотографии не найден"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages pile up over the loop, so they are cleared for the count of one below.
        answers.messages.clear();
        const std::string before = snapshot();
        AnimalEditorDialog editor(db());
        fill_valid(editor.form());
        c.spoil(editor.form());
        // Read after the spoiling, so that cases which change the birth date compare with the bad
        // text and not with the valid one.
        const QString typed_birth = editor.form().birth_date->text();
        editor.save();

        // An ASSERT, because messages[0] would be out of range without a message. It leaves the
        // whole test, so the cases after a failing one do not run.
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0].kind, dialogs::Kind::Warning);
        EXPECT_EQ(answers.messages[0].title, "Korvella 305");
        EXPECT_EQ(answers.messages[0].text, QString::fromUtf8(c.message));
        EXPECT_NE(editor.result(), QDialog::Accepted);
        EXPECT_FALSE(editor.saved_id());
        EXPECT_EQ(editor.form().birth_date->text(), typed_birth);
        EXPECT_EQ(editor.form().breed->text(), "Голштинская");
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(AnimalEditorTest, AStoreThatCannotBeWrittenGivesTheCriticalMessage) {
    // The trigger makes SQLite abort each insert into animals with this text, so the form passes
    // its checks and the failure comes from the database. Such a failure is shown as Critical with
    // the database's own words, while refused input gets a Warning.
    db().execute(
        "CREATE TRIGGER refuse_animals BEFORE INSERT ON animals BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    AnimalEditorDialog editor(db());
    fill_valid(editor.form());
    editor.save();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].kind, dialogs::Kind::Critical);
    EXPECT_TRUE(answers.messages[0].text.startsWith("Не удалось сохранить карточку:\n"));
    EXPECT_TRUE(answers.messages[0].text.contains("disk full"));
    EXPECT_NE(editor.result(), QDialog::Accepted);
    // The input must survive the failure, so that the user can try again without retyping.
    EXPECT_EQ(editor.form().tag->text(), "N-1");
    EXPECT_EQ(count("animals"), 0);
}

TEST_F(AnimalEditorTest, ChoosingAPhotoReplacesThePathAndCancellingKeepsIt) {
    AnimalEditorDialog editor(db());
    answers.file_answer = "/tmp/first.jpg";
    editor.choose_photo();
    EXPECT_EQ(editor.form().photo_path->text(), "/tmp/first.jpg");
    ASSERT_EQ(answers.files.size(), 1u);
    // False means a chooser for opening an existing file, not for saving one.
    EXPECT_FALSE(answers.files[0].save);
    EXPECT_EQ(answers.files[0].title, "Выберите фотографию");
    EXPECT_EQ(answers.files[0].filter, "Изображения (*.jpg *.jpeg *.png *.webp *.bmp)");
    // An empty answer stands for a cancelled chooser, which must not wipe the path chosen before.
    answers.file_answer.clear();
    editor.choose_photo();
    EXPECT_EQ(editor.form().photo_path->text(), "/tmp/first.jpg");
    EXPECT_TRUE(editor.form().photo_path->isReadOnly());
}

// ---- card ----

class AnimalCardContentTest : public AnimalCardTest {
  protected:
    std::int64_t cow(const std::string& tag, const std::string& repro_status,
                     const std::optional<std::string>& last_calving = std::nullopt) {
        return insert_animal({.tag = tag, .repro_status = repro_status, .last_calving_date = last_calving});
    }
    QStringList summary_lines(std::int64_t id) {
        AnimalCardDialog card(db(), id);
        return card.summary()->text().split('\n');
    }
    static QStringList column(QTableWidget* t, int c) {
        QStringList out;
        // item() is null for a cell that was never set; it becomes an empty text so that the list
        // keeps one entry per row.
        for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, c) ? t->item(r, c)->text() : QString());
        return out;
    }
    static QTableWidget* tab_table(const AnimalCardDialog& card, int index) {
        // Null when the widget at that index is not itself a table, so a wrong index shows up as a
        // null pointer.
        return qobject_cast<QTableWidget*>(card.tabs()->widget(index));
    }
};

TEST_F(AnimalCardContentTest, PregnancyFiguresOnlyForPregnantOrDryCows) {
    const auto pregnant = cow("P", "pregnant");
    insert_insemination(pregnant, "2023-12-01");
    insert_insemination(pregnant, "2024-01-10");
    const auto open = cow("O", "open");
    insert_insemination(open, "2024-01-10");

    // The last insemination counts, not the first: from 2024-01-10 to 2024-06-15 is 157 days,
    // while from 2023-12-01 it would be 197. The expected calving on 19.10.2024 is 283 days after
    // the same date. Both inseminations still go into the count of 2.
    const QStringList p = summary_lines(pregnant);
    EXPECT_EQ(p[0],
              "Статус: Стельная   |   Возраст: —   |   Дней лактации: —   |   Дней стельности: 157   |   "
              "Осеменений: 2");
    EXPECT_TRUE(p[1].startsWith("Последний отёл: —   |   Ожидаемый отёл: 19.10.2024   |   "));
    const QStringList o = summary_lines(open);
    // The insemination is counted for an open cow too, but no days of pregnancy or calving date
    // are derived from it.
    EXPECT_TRUE(o[0].contains("Дней стельности: —   |   Осеменений: 1"));
    EXPECT_TRUE(o[1].contains("Ожидаемый отёл: —"));
}

TEST_F(AnimalCardContentTest, FreshWordAndMarksCloseTheSecondLine) {
    const auto calved_today = cow("T", "postpartum", "2024-06-15");
    const auto plain = cow("N", "open");
    const auto marked = cow("M", "open");
    db().execute("UPDATE animals SET problematic = 1, vet_control = 1 WHERE id = ?", {marked});
    // The dates after the treatment's own are the ends of the milk and the meat withdrawal. Each
    // end is the latest over all treatments: milk 5 January against 4 January, meat 1 February
    // against 20 January. Here both come from the older treatment, so taking the newest
    // treatment's dates would fail.
    insert_treatment(marked, "2024-01-01", "2024-01-05", "2024-02-01");
    insert_treatment(marked, "2024-01-03", "2024-01-04", "2024-01-20");

    EXPECT_TRUE(summary_lines(calved_today)[0].contains("Дней лактации: 0   |"));
    // Calving today gives day 0, which is a real figure and not a missing one, and already counts
    // as fresh.
    EXPECT_TRUE(summary_lines(calved_today)[1].endsWith("   |   РАЗДОЙ · Активное животное"));
    EXPECT_TRUE(summary_lines(plain)[1].endsWith(
        "Ожидание молока до: —   |   Ожидание мяса до: —   |   Активное животное"));
    // The latest withdrawals, shown although they have passed.
    EXPECT_TRUE(
        summary_lines(marked)[1].endsWith("Ожидание молока до: 05.01.2024   |   Ожидание мяса до: 01.02.2024 "
                                          "  |   ПРОБЛЕМНАЯ · ПОД ВЕТКОНТРОЛЕМ"));
}

TEST_F(AnimalCardContentTest, ReproductionTabMergesFourSourcesAndShowsDoubtful) {
    const auto id = cow("R", "pregnant", "2023-09-01");
    insert_insemination(id, "2024-01-10");
    insert_check(id, "2024-02-10", "doubtful", "2024-02-25");
    db().execute("INSERT INTO dry_offs(animal_id, event_date, created_at) VALUES (?, '2023-07-01', ?)",
                 {id, Database::now()});
    db().execute(
        "INSERT INTO calvings(animal_id, event_date, event_time, ease, calf_count, created_at) "
        "VALUES (?, '2023-09-01', '06:30', 'assisted', 2, ?)",
        {id, Database::now()});
    // The other rows are inserted directly and leave no history, so this entry is the only one the
    // history tab can show.
    AnimalService(db()).history(id, "pregnancy_check", "2024-02-10", {{"result", "doubtful"}});

    AnimalCardDialog card(db(), id);
    QStringList tabs;
    for (int i = 0; i < card.tabs()->count(); ++i) tabs << card.tabs()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Общие данные", "Воспроизводство", "Молоко", "Лактации", "Лечение",
                                 "Вакцинации", "Выбытие", "История"}));
    QTableWidget* repro = tab_table(card, 1);
    ASSERT_NE(repro, nullptr);
    // Rows are grouped by source, not by date: the calving of September 2023 comes before the
    // insemination of January 2024, and the dry-off of July 2023 after both.
    EXPECT_EQ(column(repro, 0), (QStringList{"Отёл", "Осеменение", "Запуск", "Диагностика"}));
    EXPECT_EQ(column(repro, 2),
              (QStringList{"Телят: 2 · С помощью", "Естественная охота", "Сухостой", "Сомнительная"}));
    // The last column depends on the source: the time for a calving, the repeat date for a check,
    // empty for the others.
    EXPECT_EQ(column(repro, 3), (QStringList{"06:30", "", "", "Повтор: 25.02.2024"}));
    QTableWidget* history = tab_table(card, 7);
    ASSERT_EQ(history->rowCount(), 1);
    EXPECT_EQ(history->item(0, 1)->text(), "Диагностика стельности");
    EXPECT_EQ(history->item(0, 2)->text(), "Результат: Сомнительная");
}

TEST_F(AnimalCardContentTest, TreatmentTabCountsDrugsAndLabelsUnknownCodes) {
    const auto id = cow("V", "open");
    const auto t = insert_treatment(id, "2024-03-01", std::nullopt, "2024-03-10");
    // Two drug rows for one treatment; the table shows their number in column 3, not their names.
    for (int position : {1, 2})
        db().execute("INSERT INTO treatment_drugs(treatment_id, position, name) VALUES (?, ?, 'x')",
                     {t, std::int64_t{position}});
    db().execute("UPDATE treatments SET disease_system = 'weird', outcome = 'recovered' WHERE id = ?", {t});

    AnimalCardDialog card(db(), id);
    QTableWidget* treatments = tab_table(card, 4);
    ASSERT_EQ(treatments->rowCount(), 1);
    const QStringList row = {treatments->item(0, 0)->text(), treatments->item(0, 1)->text(),
                             treatments->item(0, 3)->text(), treatments->item(0, 4)->text(),
                             treatments->item(0, 5)->text(), treatments->item(0, 6)->text()};
    // An unknown disease system falls under the label for other cases. The missing milk withdrawal
    // stays an empty cell, while the meat date is shown.
    EXPECT_EQ(row, (QStringList{"01.03.2024", "Прочее", "2", "", "10.03.2024", "Выздоровление"}));
}

TEST_F(AnimalCardContentTest, ArchivedAnimalOpensWithEditDisabled) {
    const auto id = cow("A", "open");
    dispose(id);
    AnimalCardDialog card(db(), id);
    EXPECT_FALSE(card.edit_button()->isEnabled());
    // The archive word closes the summary in the place where a living animal has its marks or the
    // word for active.
    EXPECT_TRUE(card.summary()->text().endsWith("АРХИВ"));
}

TEST_F(AnimalCardContentTest, EditingFromTheCardReloadsIt) {
    const auto id = add_animal("K-1");
    AnimalCardDialog card(db(), id);
    answers.on_dialog = [](QDialog& dialog) {
        // The editor is the nested dialog that edit() opens. A heifer must be female like a cow,
        // so changing the category alone passes the sex rule.
        auto& editor = dynamic_cast<AnimalEditorDialog&>(dialog);
        choose_combo(editor.form().animal_type, "heifer");
        editor.save();
        return editor.result();
    };
    card.edit();
    EXPECT_EQ(card.header()->text(), "Бирка № K-1 — Тёлка");
    // Still eight tabs: a reload has to replace the old ones, not add a second set.
    EXPECT_EQ(card.tabs()->count(), 8);
}

TEST_F(AnimalCardContentTest, GeneralTabShowsAReadablePhotoAndSkipsABrokenOne) {
    const auto id = add_animal("F-1");
    const auto photo = root() / "cow.png";
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(QString::fromStdString(photo.string())));
    const auto broken = root() / "broken.png";
    testing::write_text(broken, "not an image");

    // Stores the path, opens a new card on it and returns how many labels in the general tab carry
    // a picture.
    auto pictures = [&](const std::filesystem::path& file) {
        db().execute("UPDATE animals SET photo_path = ? WHERE id = ?", {file.string(), id});
        AnimalCardDialog card(db(), id);
        int count = 0;
        for (const QLabel* label : card.tabs()->widget(0)->findChildren<QLabel*>())
            if (!label->pixmap().isNull()) {
                ++count;
                // Scaled with its proportions kept: 400 by 200 shrinks by 0.55 to 220 by 110.
                EXPECT_EQ(label->pixmap().size(), QSize(220, 110));
            }
        return count;
    };
    EXPECT_EQ(pictures(photo), 1);
    // A file that exists but holds no image is left out without a message, and the card still
    // opens.
    EXPECT_EQ(pictures(broken), 0);
    EXPECT_TRUE(answers.messages.empty());
}

}  // namespace
}  // namespace korvella
