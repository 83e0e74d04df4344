/*
 * Exercises the vet page, its three tables and the three dialogs behind its buttons on a test
 * database. Data enters in two ways: written straight to the store or through VetService, or by
 * clicking a button whose dialog is filled in by a scripted step. A step has to be queued before
 * the click, because the dialog runs inside it. The results are then read from the tables, the
 * stored rows, the message boxes and changes(). The fixture's clock stands at noon on 15 June
 * 2024, which is where the default dates come from.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/phrase_table.h"
#include "domain/vet.h"
#include "support/page_fixture.h"
#include "ui/vet/vet_dialogs.h"
#include "ui/vet/vet_page.h"
#include "ui/common/runtime_translate.h"
#include "ui/shell/main_window.h"

namespace korvella {
namespace {

using testing::AnimalRow;

using testing::choose_text;
using testing::column_texts;
using testing::row_texts;

QStringList items(const QComboBox* box) { return testing::combo_items(box); }
// Picks by row id and not by label, so a test does not depend on how the animal is worded in the
// list.
void choose(QComboBox* box, std::int64_t animal_id) { testing::choose_animal(box, animal_id); }

class VetPageTest : public testing::PageTest<VetPage> {
  protected:
    // The defaults give an active cow without herd or group. As disposed comes last, an archived
    // animal has to spell out all the arguments before it.
    std::int64_t animal(const std::string& tag, const std::string& herd = "", const std::string& group = "",
                        const std::string& type = "cow", bool disposed = false) {
        AnimalRow row;
        row.tag = tag;
        row.herd_no = herd;
        row.group_name = group;
        row.animal_type = type;
        row.is_disposed = disposed;
        return insert_animal(row);
    }
};

// ---------------------------------------------------------------- tables

TEST_F(VetPageTest, TreatmentTableShowsNewestFirstWithDrugsLabelsAndArchivedAnimals) {
    const std::int64_t a = animal("A-1");
    const std::int64_t b = animal("B-2");
    VetService vet(db());
    // The two numbers are withdrawal days for milk and for meat. Two days from 10 May give
    // 12.05.2024; zero stores no date and shows as a dash.
    vet.treatment(a, "2024-05-10", "mastitis", "Mastitis", {{"Amox", "10", "ml", "im", "3 d"}}, 2, 0, "Dr",
                  "recovered");
    // Blank fields leave inner blanks; the ends are trimmed; a row without name is not stored.
    vet.treatment(b, "2024-05-10", "respiratory", "Cough",
                  {{"Pen", "", "ml", "", ""}, {" ", "1", "", "", ""}, {"Vit", "5", "", "", "1 d"}}, 0, 7, "",
                  "");
    vet.treatment(a, "2024-06-01", "other", "Later", {}, 0, 0, "", "chronic");
    // Written past the service, to get codes into the store that have no label. The table then
    // shows the bare code instead of an empty cell.
    db().execute(
        "INSERT INTO treatments(animal_id, visit_date, disease_system, diagnosis, outcome, created_at) "
        "VALUES (?, '2024-04-01', 'dental', 'Odd codes', 'unknown', '2024-04-01 10:00:00')",
        {a});
    // The animal has left the herd since; its treatments stay listed under its tag.
    db().execute("UPDATE animals SET is_disposed = 1 WHERE id = ?", {b});

    const QTableView* t = page().treatment_table();
    ASSERT_EQ(t->model()->rowCount(), 4);
    EXPECT_EQ(row_texts(t, 0),
              (QStringList{"01.06.2024", "A-1", "Прочее", "Later", "", "—", "—", "Хроническая форма", ""}));
    // On equal dates the later entry comes first, so B-2 stands above A-1. The five drug fields
    // are joined with single spaces: an empty dose leaves two blanks in "Pen  ml", and an empty
    // unit and route leave three before "1 d". Seven days for meat lead from 10 to 17 May.
    EXPECT_EQ(row_texts(t, 1), (QStringList{"10.05.2024", "B-2", "Дыхательная система", "Cough",
                                            "Pen  ml; Vit 5   1 d", "—", "17.05.2024", "", ""}));
    EXPECT_EQ(row_texts(t, 2), (QStringList{"10.05.2024", "A-1", "Мастит и вымя", "Mastitis",
                                            "Amox 10 ml im 3 d", "12.05.2024", "—", "Выздоровление", "Dr"}));
    EXPECT_EQ(row_texts(t, 3),
              (QStringList{"01.04.2024", "A-1", "dental", "Odd codes", "", "—", "—", "unknown", ""}));
}

// After a few changed treatments or animals the table is mended in place; it must show exactly what
// a page filled afresh shows, in the same order.
TEST_F(VetPageTest, AMendedTreatmentTableEqualsOneFilledAfresh) {
    const std::int64_t a = animal("A-1"), b = animal("B-2");
    VetService vet(db());
    vet.treatment(a, "2024-05-10", "mastitis", "Mastitis", {{"Amox", "10", "ml", "im", "3 d"}}, 2, 0, "Dr", "recovered");
    vet.treatment(b, "2024-05-10", "respiratory", "Cough", {}, 0, 7, "", "");
    // Builds and fills the page now. Without this first call there would be no older table for the
    // later refreshes to mend.
    page();
    // The steps build on one another: the drug removed is the one added just before, and each
    // refresh starts from the table the last one left. Most of them write past the service, so the
    // refresh has to detect the change from the store itself.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a treatment on a day of others",
         [&] { vet.treatment(b, "2024-05-10", "other", "Again", {{"Vit", "5", "", "", "1 d"}}, 0, 0, "", "chronic"); }},
        {"a treatment edited", [&] { db().execute("UPDATE treatments SET diagnosis = 'Edited' WHERE animal_id = ?", {a}); }},
        {"a drug added", [&] {
             // MIN(id) is the first treatment, which already has Amox. Position 5 leaves a gap
             // after it, so the order must follow the position without expecting consecutive
             // numbers.
             db().execute("INSERT INTO treatment_drugs(treatment_id, position, name, dose, unit, route, duration) "
                          "SELECT MIN(id), 5, 'Late', '1', '', '', '' FROM treatments");
         }},
        {"drugs removed", [&] { db().execute("DELETE FROM treatment_drugs WHERE name = 'Late'"); }},
        {"a tag renamed", [&] { db().execute("UPDATE animals SET tag = 'A-9' WHERE id = ?", {a}); }},
        {"a treatment deleted", [&] { db().execute("DELETE FROM treatments WHERE diagnosis = 'Cough'"); }},
        {"an animal deleted with her treatments", [&] { db().execute("DELETE FROM animals WHERE id = ?", {a}); }},
    };
    for (const auto& [name, change] : changes) {
        change();
        page().refresh();
        // A new page has no rows to reuse, so it gives the reference for this step.
        VetPage fresh(db());
        fresh.refresh();
        const QTableView* mended = page().treatment_table();
        // Stops here on a difference in length, so that no row is read that one of the tables
        // lacks.
        ASSERT_EQ(mended->model()->rowCount(), fresh.treatment_table()->model()->rowCount()) << name;
        for (int r = 0; r < mended->model()->rowCount(); ++r)
            EXPECT_EQ(row_texts(mended, r), row_texts(fresh.treatment_table(), r)) << name << ", row " << r;
    }
}

TEST_F(VetPageTest, VaccinationAndPlanTablesShowTheirOrderCountsAndStates) {
    // Three active animals and one archived share herd 1. The counts of 3 further down show that
    // the archived one is left out, both for the whole herd and for the group.
    for (int i = 0; i < 3; ++i) animal("V" + std::to_string(i), "1");
    animal("GONE", "1", "", "cow", true);
    VetService vet(db());
    // The next date given here, 2024-09-01, also creates a plan. That makes four plans with the
    // three inserted below.
    vet.vaccination("2024-03-01", "FMD", "Vac", "L-1", "Dr", "all", std::nullopt, "", "", "2024-09-01", "n1");
    vet.vaccination("2024-05-01", "Anthrax", "Vac2", "", "", "group", std::nullopt, "1");
    // Written past the service, so no animals are linked and the count is 0. Its scope has no
    // label and is shown as stored. Being the later entry, it stands above Anthrax on the same
    // day.
    db().execute(
        "INSERT INTO vaccinations(event_date, disease, vaccine, scope, created_at) "
        "VALUES ('2024-05-01', 'Old', 'V', 'herd', '2024-05-01 09:00:00')");
    const std::int64_t late = insert_plan("Late", "2024-08-01");
    const std::int64_t done = insert_plan("Done", "2024-01-01", true);
    const std::int64_t early = insert_plan("Early", "2024-06-20");

    const QTableWidget* v = page().vaccination_table();
    ASSERT_EQ(v->rowCount(), 3);
    EXPECT_EQ(row_texts(v, 0), (QStringList{"01.05.2024", "Old", "V", "", "herd", "", "", "—", "", "0", ""}));
    EXPECT_EQ(row_texts(v, 1),
              (QStringList{"01.05.2024", "Anthrax", "Vac2", "", "Групповая", "1", "", "—", "", "3", ""}));
    EXPECT_EQ(row_texts(v, 2), (QStringList{"01.03.2024", "FMD", "Vac", "L-1", "Всё стадо", "", "",
                                            "01.09.2024", "Dr", "3", "n1"}));

    const QTableWidget* p = page().plan_table();
    ASSERT_EQ(p->rowCount(), 4);
    // Open plans come first, by date: 20 June, 1 August, 1 September. The completed one is last
    // although its date, 1 January, is the earliest.
    EXPECT_EQ(column_texts(p, 1), (QStringList{"Early", "Late", "FMD", "Done"}));
    EXPECT_EQ(column_texts(p, 7),
              (QStringList{"Запланировано", "Запланировано", "Запланировано", "Выполнено"}));
    EXPECT_EQ(row_texts(p, 2), (QStringList{"01.09.2024", "FMD", "Vac", "Всё стадо", "", "", "Dr",
                                            "Запланировано", "Создано из вакцинации"}));
    // The first cell of a row carries the plan's id, which ties the row to its record whatever its
    // position in the table.
    EXPECT_EQ(p->item(0, 0)->data(Qt::UserRole).toLongLong(), early);
    EXPECT_EQ(p->item(1, 0)->data(Qt::UserRole).toLongLong(), late);
    EXPECT_EQ(p->item(3, 0)->data(Qt::UserRole).toLongLong(), done);

    EXPECT_TRUE(page().treatment_table()->isSortingEnabled());  // a long list, sorted by a header click
    // These two tables keep the order of their filling, so a header click must not rearrange them.
    for (const QTableWidget* table : {v, p}) {
        EXPECT_FALSE(table->isSortingEnabled());
        EXPECT_FALSE(table->alternatingRowColors());
    }
    // The casts bring the different table classes to one pointer type, which the braced list
    // needs.
    for (const QTableView* table : {static_cast<const QTableView*>(page().treatment_table()),
                                    static_cast<const QTableView*>(v),
                                    static_cast<const QTableView*>(p)}) {
        EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Fitted to header and contents once the fill is done; the farmer may still drag a column.
        EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        EXPECT_GE(table->columnWidth(0), table->horizontalHeader()->sectionSizeHint(0));
        EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
    }
}

// A withdrawal date sorts by its day, a treatment without one first; the date shown is not sorted
// as text (30.01 after 12.05).
TEST_F(VetPageTest, TreatmentTableSortsWithdrawalDatesAsDates) {
    const std::int64_t cow = animal("A");
    VetService vet(db());
    // Five days from 25 January give a milk date of 30.01, and two from 10 May give 12.05. March
    // has only a meat date, 15.03, and June has neither.
    vet.treatment(cow, "2024-01-25", "other", "Jan", {}, 5, 0, "", "recovered");
    vet.treatment(cow, "2024-05-10", "other", "May", {}, 2, 0, "", "recovered");
    vet.treatment(cow, "2024-06-01", "other", "June", {}, 0, 0, "", "recovered");
    vet.treatment(cow, "2024-03-01", "other", "March", {}, 0, 14, "", "recovered");
    QTableView* t = page().treatment_table();
    // The cases run one after another on the same table, so their order matters. June and March
    // have no milk date and keep newest first between them in both directions. When column 6 is
    // sorted, May, Jan and June tie and stay as the case before left them.
    struct Case {
        int column;
        Qt::SortOrder order;
        QStringList diagnoses;
    } cases[] = {
        {5, Qt::AscendingOrder, {"June", "March", "Jan", "May"}},
        {5, Qt::DescendingOrder, {"May", "Jan", "June", "March"}},
        {6, Qt::DescendingOrder, {"March", "May", "Jan", "June"}},  // ties keep the order before
        {0, Qt::DescendingOrder, {"June", "May", "March", "Jan"}},
    };
    for (const Case& c : cases) {
        // The trace number joins column and order: 51 means column 5, descending.
        SCOPED_TRACE(c.column * 10 + static_cast<int>(c.order));
        t->sortByColumn(c.column, c.order);
        EXPECT_EQ(column_texts(t, 3), c.diagnoses);
    }
    // The chosen order holds over a refresh after a write.
    t->sortByColumn(5, Qt::AscendingOrder);
    vet.treatment(cow, "2024-06-10", "other", "Late", {}, 0, 0, "", "recovered");
    page().refresh();
    // Late has no milk date and joins the group without one. Being the newest of that group, it
    // stands ahead of June and March.
    EXPECT_EQ(column_texts(t, 3), (QStringList{"Late", "June", "March", "Jan", "May"}));
}

// The system and outcome labels are put into the interface language when the table is filled: a new
// language shows at the next refresh though the store did not change.
TEST_F(VetPageTest, TreatmentLabelsFollowTheLanguageAtTheNextRefresh) {
    VetService(db()).treatment(animal("A"), "2024-05-10", "mastitis", "M", {}, 0, 0, "", "chronic");
    EXPECT_EQ(row_texts(page().treatment_table(), 0)[2], QStringLiteral("Мастит и вымя"));
    // Only the language changes here, not the store, so a refresh that looked for changed data
    // alone would keep the old labels.
    set_runtime_language("kk");
    page().refresh();
    const QStringList row = row_texts(page().treatment_table(), 0);
    // The row has already been read as plain text, so switching back does not alter it, and the
    // tests that follow start in Russian again.
    set_runtime_language("ru");
    EXPECT_EQ(row[2].toStdString(), translate_text("kk", "Мастит и вымя"));
    EXPECT_EQ(row[7].toStdString(), translate_text("kk", "Хроническая форма"));
    // Guards the two comparisons above: if the phrase had no Kazakh translation, they would hold
    // even with the old label still in place.
    EXPECT_NE(row[2], QStringLiteral("Мастит и вымя"));
}

// ---------------------------------------------------------------- treatments

TEST_F(VetPageTest, TreatmentDialogOffersActiveAnimalsAndItsDefaults) {
    animal("9");
    animal("10", "", "", "heifer");
    animal("OLD", "", "", "cow", true);
    animal("X", "", "", "yak");
    script.then<TreatmentDialog>([](TreatmentDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Новое лечение"));
        // The archived animal is missing. Tags are ordered as text, so 10 comes before 9, and a
        // type without a label gets the general word for an animal.
        EXPECT_EQ(items(d.animal()), (QStringList{"№ 10 — Тёлка", "№ 9 — Корова", "№ X — Животное"}));
        EXPECT_EQ(d.animal()->currentIndex(), 0);
        // The date is preset to the fixture's day.
        EXPECT_EQ(d.date()->date(), QDate(2024, 6, 15));
        EXPECT_EQ(d.disease_system()->currentData().toString(), QStringLiteral("mastitis"));
        EXPECT_EQ(d.disease_system()->count(), 7);
        EXPECT_EQ(d.outcome()->currentData().toString(), QStringLiteral("recovered"));
        EXPECT_EQ(d.outcome()->count(), 4);  // no "none yet" from this form
        EXPECT_EQ(d.milk_days()->maximum(), 365);
        EXPECT_EQ(d.meat_days()->minimum(), 0);
        EXPECT_EQ(d.drug_rows().size(), 10u);
        return QDialog::Rejected;
    });
    // The dialog opens and closes within the click, so the counts below already describe the
    // finished attempt.
    page().treatment_button()->click();
    EXPECT_EQ(script.dialogs_run, 1);
    EXPECT_EQ(count("treatments"), 0);
    EXPECT_EQ(changes(), 0);
}

// Ten drug rows would make the dialog taller than a laptop screen: they scroll, the dialog keeps
// its size with Save and Cancel on screen, in every language.
TEST_F(VetPageTest, TreatmentDialogOpensAtItsSizeWithTheDrugRowsScrolling) {
    for (const char* language : {"ru", "uz_cyrl", "kk"}) {
        set_runtime_language(language);
        TreatmentDialog dialog(db());
        dialog.setStyleSheet(STYLE);  // as a child of the main window
        dialog.show();
        // Translated labels differ in length, so they must be in place before the size is
        // measured.
        translate_widget(&dialog, language);
        QCoreApplication::processEvents();
        // The exact size shows that the content did not push the dialog larger. The minimum height
        // must stay within 650 too, or the layout would force it to grow.
        EXPECT_EQ(dialog.size(), QSize(760, 650)) << language;
        EXPECT_LE(dialog.minimumSizeHint().height(), 650) << language;
        dialog.hide();
    }
    set_runtime_language("ru");
}

// The drug rows that have a name are sent in grid order, so rows 2 and 5 become positions 1 and 2.
TEST_F(VetPageTest, SavedTreatmentStoresNamedDrugRowsWithdrawalsAndOutcome) {
    // The expected flag follows the outcome: the default one clears the animal's control mark, the
    // chronic one sets it.
    struct Case {
        const char* outcome_label;  // nullptr keeps the default
        int vet_control;
    } cases[] = {{nullptr, 0}, {"Хроническая форма", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome_label ? c.outcome_label : "default outcome");
        const std::int64_t cow = animal(c.outcome_label ? "T2" : "T1");
        // Starts from the opposite value, 1 for an expected 0 and 0 for an expected 1, so the test
        // fails if saving leaves the flag alone.
        db().execute("UPDATE animals SET vet_control = ? WHERE id = ?",
                     {std::int64_t{1 - c.vet_control}, cow});
        script.then<TreatmentDialog>([&](TreatmentDialog& d) {
            choose(d.animal(), cow);
            d.date()->setDate(QDate(2024, 5, 10));
            choose_text(d.disease_system(), QStringLiteral("Ортопедия и хромота"));
            d.diagnosis()->setText(QStringLiteral("Lame"));
            // One day from 10 May gives 11 May as the milk date. Zero days for meat must store
            // null and not the day of the visit.
            d.milk_days()->setValue(1);
            d.meat_days()->setValue(0);
            d.responsible()->setText(QStringLiteral("Dr"));
            if (c.outcome_label) choose_text(d.outcome(), QString::fromUtf8(c.outcome_label));
            // Indices start at 0, so [1] and [4] are the second and fifth rows. Column 0 is the
            // name, 1 the dose and 4 the duration. Row [3] has a dose but no name and must be
            // dropped.
            d.drug_rows()[1][0]->setText(QStringLiteral("Second"));
            d.drug_rows()[1][4]->setText(QStringLiteral("3 d"));
            d.drug_rows()[3][1]->setText(QStringLiteral("dose without name"));
            d.drug_rows()[4][0]->setText(QStringLiteral("Fifth"));
            d.note()->setPlainText(QStringLiteral("note"));
            return QDialog::Accepted;
        });
        // changes() keeps counting through both cases, so only the difference is compared: one
        // save counts as one change.
        const int before = changes();
        page().treatment_button()->click();

        const auto t = db().fetchone("SELECT * FROM treatments WHERE animal_id = ?", {cow});
        ASSERT_TRUE(t);
        EXPECT_EQ(t->text("visit_date"), "2024-05-10");
        EXPECT_EQ(t->text("disease_system"), "orthopedics");
        EXPECT_EQ(t->text("milk_until"), "2024-05-11");
        EXPECT_TRUE(t->is_null("meat_until"));
        EXPECT_EQ(t->text("responsible"), "Dr");
        EXPECT_EQ(t->text("note"), "note");
        const auto drugs = db().fetchall(
            "SELECT position, name, duration FROM treatment_drugs WHERE treatment_id = ? ORDER BY position",
            {t->integer("id")});
        ASSERT_EQ(drugs.size(), 2u);
        EXPECT_EQ(drugs[0].integer("position"), 1);
        EXPECT_EQ(drugs[0].text("name"), "Second");
        EXPECT_EQ(drugs[0].text("duration"), "3 d");
        EXPECT_EQ(drugs[1].integer("position"), 2);
        EXPECT_EQ(drugs[1].text("name"), "Fifth");
        EXPECT_EQ(
            db().fetchone("SELECT vet_control FROM animals WHERE id = ?", {cow})->integer("vet_control"),
            c.vet_control);

        EXPECT_EQ(changes(), before + 1);
        EXPECT_TRUE(script.messages.empty());
        const QTableView* table = page().treatment_table();
        // Both cases use the same visit date, so the row is found by its tag and not by an assumed
        // position.
        const int row = static_cast<int>(column_texts(table, 1).indexOf(c.outcome_label ? "T2" : "T1"));
        ASSERT_GE(row, 0);
        const QStringList shown = row_texts(table, row);
        // Dose, unit and route are empty, which leaves four blanks between the name and the
        // duration.
        EXPECT_EQ(shown[4], QStringLiteral("Second    3 d; Fifth"));
        EXPECT_EQ(shown[5], QStringLiteral("11.05.2024"));
        EXPECT_EQ(shown[6], QStringLiteral("—"));
    }
}

// A refused save shows the service's message and opens the form again with what was typed.
TEST_F(VetPageTest, RefusedTreatmentKeepsTheEntryAndWritesNothing) {
    const std::int64_t cow = animal("T1");
    // Taken after the animal is inserted, so the later comparison covers only what the refused
    // save may have written.
    const std::string before = snapshot();
    // Two steps are queued, one for the refused entry and one for the form that opens again. The
    // diagnosis is only spaces, which counts as empty.
    script.then<TreatmentDialog>([&](TreatmentDialog& d) {
        choose(d.animal(), cow);
        d.diagnosis()->setText(QStringLiteral("   "));
        d.drug_rows()[0][0]->setText(QStringLiteral("Amox"));
        d.milk_days()->setValue(4);
        return QDialog::Accepted;
    });
    script.then<TreatmentDialog>([&](TreatmentDialog& d) {
        EXPECT_EQ(d.drug_rows()[0][0]->text(), QStringLiteral("Amox"));
        EXPECT_EQ(d.milk_days()->value(), 4);
        // The box must still hold the chosen animal's id, not just the typed texts.
        EXPECT_EQ(d.animal()->currentData().toLongLong(), cow);
        return QDialog::Rejected;
    });
    page().treatment_button()->click();
    EXPECT_EQ(script.dialogs_run, 2);
    EXPECT_EQ(boxes(), QStringList{"Лечение: Диагноз обязателен"});
    EXPECT_EQ(script.messages[0].kind, dialogs::Kind::Critical);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(page().treatment_table()->model()->rowCount(), 0);
}

TEST_F(VetPageTest, TreatmentWithoutAnyActiveAnimalIsRefused) {
    animal("OLD", "", "", "cow", true);
    script.then<TreatmentDialog>([](TreatmentDialog& d) {
        EXPECT_EQ(d.animal()->count(), 0);
        // The diagnosis is filled in so that the refusal can only concern the missing animal, not
        // an empty field.
        d.diagnosis()->setText(QStringLiteral("Mastitis"));
        return QDialog::Accepted;
    });
    page().treatment_button()->click();
    EXPECT_EQ(boxes(), QStringList{"Лечение: Животное не найдено"});
    EXPECT_EQ(count("treatments"), 0);
    EXPECT_EQ(changes(), 0);
}

// ---------------------------------------------------------------- vaccinations

TEST_F(VetPageTest, VaccinationDialogEnablesTheFieldsOfItsScope) {
    animal("A");
    script.then<VaccinationDialog>([](VaccinationDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Новая вакцинация"));
        // The first scope is repeated at the end, to show that the fields also come back after
        // having been switched off.
        struct State {
            const char* scope;
            bool animal, herd, group;
        } states[] = {{"individual", true, false, false},
                      {"group", false, true, true},
                      {"all", false, false, false},
                      {"individual", true, false, false}};
        EXPECT_EQ(d.scope()->currentData().toString(), QStringLiteral("individual"));
        for (const auto& s : states) {
            SCOPED_TRACE(s.scope);
            d.scope()->setCurrentIndex(d.scope()->findData(QString::fromUtf8(s.scope)));
            EXPECT_EQ(d.animal()->isEnabled(), s.animal);
            EXPECT_EQ(d.herd_no()->isEnabled(), s.herd);
            EXPECT_EQ(d.group_name()->isEnabled(), s.group);
        }
        // The next date is preset to half a year after 15 June, but stays locked until the box for
        // planning is ticked.
        EXPECT_EQ(d.next_date()->date(), QDate(2024, 12, 15));
        EXPECT_FALSE(d.plan_next()->isChecked());
        EXPECT_FALSE(d.next_date()->isEnabled());
        d.plan_next()->setChecked(true);
        EXPECT_TRUE(d.next_date()->isEnabled());
        return QDialog::Rejected;
    });
    page().vaccination_button()->click();
    EXPECT_EQ(script.dialogs_run, 1);
}

// Herd and group typed before switching to another scope are still sent, but do not select.
TEST_F(VetPageTest, VaccinationScopesSelectTheirAnimalsAndReportTheCount) {
    std::vector<std::int64_t> ids;
    // Animals 0 to 4 are in herd 2 and the other seven in herd 3; odd numbers are fresh and even
    // ones dry. Herd 2 gives 5, herd 2 with fresh gives 2 (C1 and C3), dry alone gives 6, and all
    // give 12.
    for (int i = 0; i < 12; ++i)
        ids.push_back(animal("C" + std::to_string(i), i < 5 ? "2" : "3", i % 2 ? "fresh" : "dry"));
    // Fits herd 2 and fresh but is archived. If it were counted, the results would be one too high
    // in three of the cases.
    animal("GONE", "2", "fresh", "cow", true);
    struct Case {
        const char* scope;
        const char* herd;
        const char* group;
        int animals;
    } cases[] = {{"individual", "2", "", 1},
                 {"group", "2", "", 5},
                 {"group", "2", "fresh", 2},
                 {"group", "", "dry", 6},
                 {"all", "9", "x", 12}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " " + c.herd + "/" + c.group);
        // Empties the list, so that the box compared below belongs to this round.
        script.messages.clear();
        script.then<VaccinationDialog>([&](VaccinationDialog& d) {
            // The form starts with the individual scope, where these two fields are locked.
            // Setting the text from code works even so.
            d.herd_no()->setText(QString::fromUtf8(c.herd));
            d.group_name()->setText(QString::fromUtf8(c.group));
            d.scope()->setCurrentIndex(d.scope()->findData(QString::fromUtf8(c.scope)));
            // C7 belongs to herd 3 while herd 2 was typed, so the choice of the animal must win
            // over the text.
            if (std::string(c.scope) == "individual") choose(d.animal(), ids[7]);
            // The running number tells the rounds apart. They share one date, and the latest entry
            // stands in row 0.
            d.disease()->setText(QStringLiteral("FMD %1").arg(++n));
            d.vaccine()->setText(QStringLiteral("Vac"));
            return QDialog::Accepted;
        });
        page().vaccination_button()->click();
        EXPECT_EQ(boxes(),
                  QStringList{QStringLiteral("Вакцинация: Создано записей по животным: %1").arg(c.animals)});
        EXPECT_EQ(script.messages[0].kind, dialogs::Kind::Information);
        const QTableWidget* v = page().vaccination_table();
        EXPECT_EQ(v->item(0, 1)->text(), QStringLiteral("FMD %1").arg(n));
        EXPECT_EQ(v->item(0, 9)->text(), QString::number(c.animals));
        // The herd is kept as typed, even under a scope that does not use it for selecting.
        EXPECT_EQ(v->item(0, 5)->text(), QString::fromUtf8(c.herd));
        EXPECT_EQ(changes(), n);
    }
    // The first linked record comes from the first case, so it must be the one animal chosen
    // there.
    EXPECT_EQ(
        db().fetchone("SELECT animal_id FROM animal_vaccinations ORDER BY id LIMIT 1")->integer("animal_id"),
        ids[7]);
}

TEST_F(VetPageTest, RefusedGroupVaccinationShowsTheMessageAndKeepsTheEntry) {
    animal("A", "1", "fresh");
    const std::string before = snapshot();
    script.then<VaccinationDialog>([](VaccinationDialog& d) {
        // The group scope is chosen with both herd and group left blank. The active animal is
        // there so that the refusal cannot come from an empty herd.
        d.scope()->setCurrentIndex(d.scope()->findData(QStringLiteral("group")));
        d.disease()->setText(QStringLiteral("FMD"));
        d.vaccine()->setText(QStringLiteral("Vac"));
        d.lot()->setText(QStringLiteral("L-7"));
        return QDialog::Accepted;
    });
    script.then<VaccinationDialog>([](VaccinationDialog& d) {
        EXPECT_EQ(d.scope()->currentData().toString(), QStringLiteral("group"));
        // The restored scope must also unlock its fields, otherwise the missing herd could not be
        // entered.
        EXPECT_TRUE(d.herd_no()->isEnabled());
        EXPECT_EQ(d.lot()->text(), QStringLiteral("L-7"));
        return QDialog::Rejected;
    });
    page().vaccination_button()->click();
    EXPECT_EQ(boxes(), QStringList{"Вакцинация: Для групповой вакцинации нужен номер стада или группа"});
    EXPECT_EQ(script.messages[0].kind, dialogs::Kind::Critical);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(changes(), 0);
}

TEST_F(VetPageTest, NextVaccinationDateOpensAPlanAmongTheOpenOnes) {
    const std::int64_t cow = animal("A");
    insert_plan("Before", "2024-07-01");
    insert_plan("After", "2024-09-01");
    insert_plan("Done", "2024-01-01", true);
    script.then<VaccinationDialog>([&](VaccinationDialog& d) {
        choose(d.animal(), cow);
        // The blanks around the name are trimmed on this path, and the plan created from it shows
        // "FMD".
        d.disease()->setText(QStringLiteral(" FMD "));
        d.vaccine()->setText(QStringLiteral("Vac"));
        d.plan_next()->setChecked(true);
        // 1 August lies between the two open plans, so the new one has to be placed in the middle
        // and not appended.
        d.next_date()->setDate(QDate(2024, 8, 1));
        return QDialog::Accepted;
    });
    page().vaccination_button()->click();
    EXPECT_EQ(boxes(), QStringList{"Вакцинация: Создано записей по животным: 1"});

    const QTableWidget* p = page().plan_table();
    EXPECT_EQ(column_texts(p, 1), (QStringList{"Before", "FMD", "After", "Done"}));
    EXPECT_EQ(row_texts(p, 1), (QStringList{"01.08.2024", "FMD", "Vac", "Индивидуальная", "", "", "",
                                            "Запланировано", "Создано из вакцинации"}));
    EXPECT_EQ(page().vaccination_table()->item(0, 7)->text(), QStringLiteral("01.08.2024"));
}

// ---------------------------------------------------------------- plans

TEST_F(VetPageTest, PlanDialogStoresThePlanAsTypedWithItsScope) {
    // The second case leaves the disease empty: this form stores such a plan without a message.
    struct Case {
        const char* scope_label;
        const char* scope;
        const char* disease;
    } cases[] = {{"Всё стадо", "all", "FMD"}, {"Группа", "group", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        script.then<PlanDialog>([&](PlanDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("План вакцинации"));
            EXPECT_EQ(d.date()->date(), QDate(2024, 6, 15));
            EXPECT_EQ(d.scope()->currentText(), QStringLiteral("Всё стадо"));
            d.date()->setDate(QDate(2024, 7, 2));
            d.disease()->setText(QString::fromUtf8(c.disease));
            d.vaccine()->setText(QStringLiteral(" Vac "));
            choose_text(d.scope(), QString::fromUtf8(c.scope_label));
            d.herd_no()->setText(QStringLiteral("4"));
            d.group_name()->setText(QStringLiteral("dry"));
            d.responsible()->setText(QStringLiteral("Dr"));
            d.note()->setPlainText(QStringLiteral("spring"));
            return QDialog::Accepted;
        });
        page().plan_button()->click();
        // The highest id belongs to the plan saved in this round.
        const auto plan = db().fetchone("SELECT * FROM vaccination_plans ORDER BY id DESC LIMIT 1");
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->text("planned_date"), "2024-07-02");
        EXPECT_EQ(plan->text("disease"), c.disease);
        // Unlike a vaccination, a plan keeps the blanks around its texts.
        EXPECT_EQ(plan->text("vaccine"), " Vac ");
        EXPECT_EQ(plan->text("scope"), c.scope);
        // Herd and group are stored for both scopes, including the one for the whole herd.
        EXPECT_EQ(plan->text("herd_no"), "4");
        EXPECT_EQ(plan->text("group_name"), "dry");
        EXPECT_EQ(plan->text("responsible"), "Dr");
        EXPECT_EQ(plan->text("note"), "spring");
        EXPECT_EQ(plan->integer("completed"), 0);
    }
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(changes(), 2);
    EXPECT_EQ(page().plan_table()->rowCount(), 2);
}

TEST_F(VetPageTest, CompletingAPlanMovesItBelowTheOpenOnes) {
    insert_plan("First", "2024-06-20");
    const std::int64_t second = insert_plan("Second", "2024-06-25");
    insert_plan("Third", "2024-07-01");
    QTableWidget* p = page().plan_table();

    page().complete_button()->click();  // no current row: nothing happens
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(db().fetchone("SELECT COUNT(*) AS n FROM vaccination_plans WHERE completed = 1")->integer("n"),
              0);

    // Row 1 is Second, as open plans are listed by date.
    p->setCurrentCell(1, 0);
    page().complete_button()->click();
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(column_texts(p, 1), (QStringList{"First", "Third", "Second"}));
    EXPECT_EQ(column_texts(p, 7), (QStringList{"Запланировано", "Запланировано", "Выполнено"}));
    const auto row = db().fetchone("SELECT * FROM vaccination_plans WHERE id = ?", {second});
    EXPECT_EQ(row->integer("completed"), 1);
    // The time comes from the fixture's fixed clock, so it can be compared exactly.
    EXPECT_EQ(row->text("completed_at"), "2024-06-15 12:00:00");
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(VetPageTest, CompletingAPlanRemovedMeanwhileSaysSoAndKeepsTheTable) {
    const std::int64_t plan = insert_plan("First", "2024-06-20");
    // Fetching the table first fills it with the plan. Deleting the record afterwards leaves a row
    // on screen that has no record behind it.
    QTableWidget* p = page().plan_table();
    db().execute("DELETE FROM vaccination_plans WHERE id = ?", {plan});
    p->setCurrentCell(0, 0);
    page().complete_button()->click();
    EXPECT_EQ(boxes(), QStringList{"План вакцинации: План вакцинации не найден"});
    EXPECT_EQ(changes(), 0);
    // The refused attempt does not refill the table, so the outdated row stays until the next
    // refresh.
    EXPECT_EQ(p->rowCount(), 1);
}

}  // namespace
}  // namespace korvella
