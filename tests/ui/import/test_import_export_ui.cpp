/*
 * Drives import and export as a user does, from the button or menu to the file and back. An import
 * test writes a small file, scripts what happens in the wizard, presses the button and then
 * compares the page, the records and the messages. An export test scripts the file name, triggers
 * the export and reads the result with read_sheet. Scripts have to be set before the click,
 * because the dialogs are answered while the click is still being handled.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

#include "core/config.h"
#include "domain/milk.h"
#include "services/spreadsheet.h"
#include "support/page_fixture.h"
#include "ui/herd/herd_page.h"
#include "ui/import/import_wizard.h"
#include "ui/import/table_export_ui.h"
#include "ui/milk/milk_page.h"
#include "ui/reports/reports_page.h"

namespace korvella {
namespace {

namespace fs = std::filesystem;

QPushButton* button(QWidget& root, const QString& text) {
    for (auto* b : root.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    // ADD_FAILURE marks the test as failed yet lets the function reach its return; the fatal
    // ASSERT_ macros work only in functions that return void.
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Tells the wizard's tables apart by a column title, and the first match wins. Columns without a
// header item are skipped, since horizontalHeaderItem gives null for them.
QTableWidget* table_with_header(QWidget& root, const QString& header) {
    for (auto* t : root.findChildren<QTableWidget*>())
        for (int c = 0; c < t->columnCount(); ++c)
            if (t->horizontalHeaderItem(c) && t->horizontalHeaderItem(c)->text() == header) return t;
    return nullptr;
}

class HerdImportPageTest : public testing::PageTest<HerdPage> {
  protected:
    fs::path file(const std::string& name, const std::string& text) {
        const fs::path f = root() / name;
        testing::write_text(f, text);
        return f;
    }
};

TEST_F(HerdImportPageTest, ImportFromTheHerdPageShowsRefusalsWritesOnConfirmAndRefreshesOnce) {
    const fs::path csv = file("herd.csv", "Бирка;Категория;Пол;Кличка\n501;Корова;Самка;Зорька\n502;Бык;Самка;\n503;calf;male;\n");
    script.then<ImportWizard>([&](ImportWizard& w) {
        EXPECT_TRUE(w.open_file(QString::fromStdString(csv.string())));
        w.set_field(3, 11);  // the name goes into the note
        EXPECT_TRUE(w.check());
        auto* refused = table_with_header(w, "Причина");
        EXPECT_EQ(testing::row_texts(refused, 0), (QStringList{"3", "502", "Бык должен иметь мужской пол"}));
        auto* rows = table_with_header(w, "Дата рождения");
        EXPECT_EQ(rows->rowCount(), 2);
        EXPECT_EQ(count("animals"), 0) << "the check writes nothing";
        EXPECT_TRUE(w.confirm());
        return w.result();
    });
    button(page(), "Импорт")->click();
    // Two animals make one change: the page is told once for the whole import, not for each row.
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(count("animals"), 2);
    EXPECT_EQ(db().fetchone("SELECT note FROM animals WHERE tag = '501'")->text("note"), "Зорька");
    QStringList tags;
    for (int r = 0; r < page().model()->rowCount(); ++r) tags << page().model()->index(r, 0).data().toString();
    EXPECT_EQ(tags, (QStringList{"503", "501"}));
    EXPECT_EQ(boxes(), QStringList{"Korvella 305: Загружено записей: 2"});
}

TEST_F(HerdImportPageTest, ABadFileIsReportedAndNothingChanges) {
    // An XLSX book is a zip archive, so plain text under that extension fails on opening. check()
    // then has no table to work on and returns false too.
    const fs::path bad = file("bad.xlsx", "not a zip");
    script.then<ImportWizard>([&](ImportWizard& w) {
        EXPECT_FALSE(w.open_file(QString::fromStdString(bad.string())));
        EXPECT_FALSE(w.check());
        return static_cast<int>(QDialog::Rejected);
    });
    button(page(), "Импорт")->click();
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(boxes(), QStringList{"Korvella 305: Файл «bad.xlsx»: это не книга Excel (XLSX)"});
}

TEST_F(HerdImportPageTest, ExportWritesTheListedRegister) {
    add_animal("7");
    add_animal("8", "bull", "male");
    // The test creates no "out" directory and gives no extension; the read below succeeds only if
    // the export has supplied both.
    const fs::path target = root() / "out" / "herd";
    script.file_answer = QString::fromStdString(target.string());
    button(page(), "Экспорт")->click();
    ASSERT_EQ(script.files.size(), 1u);
    EXPECT_TRUE(script.files[0].directory.endsWith(QStringLiteral("herd_2024-06-15.xlsx")));
    const SheetTable back = read_sheet(target.string() + ".xlsx");
    EXPECT_EQ(back.headers.at(0), "Бирка");
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.rows[1].cells.at(1).text, "Бык");
}

class MilkImportPageTest : public testing::PageTest<MilkPage> {};

QTableView* view_with_header(QWidget& root, const QString& header) {
    // Asks the model for the titles, so it also serves views that have no header items. A view
    // without a model ends the inner loop at once.
    for (auto* t : root.findChildren<QTableView*>())
        for (int c = 0; t->model() && c < t->model()->columnCount(); ++c)
            if (t->model()->headerData(c, Qt::Horizontal).toString() == header) return t;
    return nullptr;
}

TEST_F(MilkImportPageTest, ImportOfControlMilkingsAndExportOfTheHistoryFromItsMenu) {
    insert_animal({.tag = "101"});
    const fs::path csv = root() / "day.csv";
    // 10,5 in the morning and 9 in the evening, with no midday column, make the 19.5 expected in
    // column 6.
    testing::write_text(csv, "Бирка;Дата;Утро;Вечер\n101;01.06.2024;10,5;9\n");
    script.then<ImportWizard>([&](ImportWizard& w) {
        EXPECT_TRUE(w.open_file(QString::fromStdString(csv.string())));
        EXPECT_TRUE(w.check());
        EXPECT_TRUE(w.confirm());
        return w.result();
    });
    button(page(), "Импорт")->click();
    EXPECT_EQ(changes(), 1);
    QTableView* history = view_with_header(page(), "Утро");
    ASSERT_TRUE(history);
    ASSERT_EQ(history->model()->rowCount(), 1);
    EXPECT_EQ(history->model()->index(0, 6).data().toString(), "19.5");

    enable_table_export(&page());
    ASSERT_EQ(history->actions().size(), 1);
    const fs::path target = root() / "history.csv";
    script.file_answer = QString::fromStdString(target.string());
    history->actions().front()->trigger();
    const SheetTable back = read_sheet(target);
    ASSERT_EQ(back.rows.size(), 1u);
    EXPECT_EQ(back.rows[0].cells.at(0).text, "01.06.2024");
    EXPECT_EQ(back.rows[0].cells.at(1).text, "101");
    EXPECT_EQ(back.rows[0].cells.at(6).text, "19,5") << "litres are numbers, written with a decimal comma";
}

TEST(TableExportUi, ShownCellsBecomeDatesAndNumbersButTagsStayTexts) {
    QTableWidget t(1, 4);
    t.setHorizontalHeaderLabels({"Дата", "Бирка", "Сутки", "Примечание"});
    t.setItem(0, 0, new QTableWidgetItem("07.03.2024"));
    // Read as a number this would become 7 and lose the zeros that belong to the tag.
    t.setItem(0, 1, new QTableWidgetItem("007"));
    t.setItem(0, 2, new QTableWidgetItem("18.5"));
    // February has no 31st day, and words follow the date, so the cell stays text.
    t.setItem(0, 3, new QTableWidgetItem("31.02.2024 не дата"));
    const SheetTable s = sheet_from_model(*t.model(), "Молоко");
    ASSERT_EQ(s.rows.size(), 1u);
    const auto& c = s.rows[0].cells;
    EXPECT_EQ(c[0].kind, SheetCell::Kind::date);
    EXPECT_EQ(c[0].text, "2024-03-07");
    EXPECT_EQ(c[1].kind, SheetCell::Kind::text);
    EXPECT_EQ(c[2].kind, SheetCell::Kind::number);
    EXPECT_EQ(c[3].kind, SheetCell::Kind::text);
}

class ReportsExportTest : public testing::HerdTest {};

TEST_F(ReportsExportTest, TheReportsPageExportsTheChosenDataSet) {
    testing::use_russian_interface(true);
    const std::int64_t cow = add_animal("101");
    MilkService(db()).control_milking(cow, "2024-06-01", 10, 0, 8);
    FarmConfig config;
    config.language = "ru";
    ReportsPage page(db(), config);
    // findChild gives the first combo box it meets, which has to be the choice of data set.
    // Selecting by data keeps the test independent of the translated names.
    auto* type = page.findChild<QComboBox*>();
    type->setCurrentIndex(type->findData("milk_control"));
    testing::DialogAnswers script;
    const fs::path target = root() / "milk_control.xlsx";
    script.file_answer = QString::fromStdString(target.string());
    button(page, "Экспорт")->click();
    ASSERT_EQ(script.files.size(), 1u);
    // The suggested name carries the period, one month back from today, and the milking of 1 June
    // lies inside it.
    EXPECT_TRUE(script.files[0].directory.endsWith("milk_control_2024-05-15_2024-06-15.xlsx"));
    const SheetTable back = read_sheet(target);
    ASSERT_GE(back.rows.size(), 1u);
    EXPECT_EQ(back.rows[0].cells.at(0).kind, SheetCell::Kind::date);
    // Column 5 holds the day's sum, 10 + 0 + 8 = 18 litres, read back as a number.
    EXPECT_EQ(back.rows[0].cells.at(5).number, 18);
    testing::use_russian_interface(false);
}

}  // namespace
}  // namespace korvella
