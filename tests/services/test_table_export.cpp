/*
 * Checks how a report turns into a typed sheet and how the exported file is named. Each sheet row
 * is flattened by a small helper into one string that carries kind and shown text together, so a
 * single comparison covers both. Expected words come from translate_text itself, so the tests
 * follow the phrase table rather than fixed translations.
 */
#include <gtest/gtest.h>

#include "core/phrase_table.h"
#include "services/table_export.h"

namespace korvella {
namespace {

// Marks each cell by kind and closes it with a bar: the number 512.5 reads "n:512.5|", an empty
// cell "-:|". Kinds other than number, date and empty fall through to "t:".
std::string cells(const SheetRow& row) {
    std::string out;
    for (const SheetCell& c : row.cells)
        out += std::string(c.kind == SheetCell::Kind::number ? "n:" : c.kind == SheetCell::Kind::date ? "d:"
                                                                  : c.kind == SheetCell::Kind::empty ? "-:"
                                                                                                     : "t:") +
               c.shown() + "|";
    return out;
}

TEST(TableExport, ReportCellsKeepFarmDataAndShowProgramWordsInTheLanguage) {
    ReportData milk{"Молоко",
                    {"Дата", "Удой", "Дойных", "На голову", "На ферму", "Реализация", "Примечание"},
                    {{std::string("2024-03-07"), std::string("512.5"), std::int64_t{25}, std::string("20.5"),
                      std::string("12.5"), std::string("500.0"), std::string("Корова 10")}},
                    {"Общий удой за период: 512.5 л"}};
    const SheetTable t = report_sheet("milk", milk, "kk");
    EXPECT_EQ(t.title, translate_text("kk", "Молоко"));
    EXPECT_EQ(t.headers[0], translate_text("kk", "Дата"));
    // One data row, a blank spacer and one summary line make three; the assertion stops the test
    // before a missing row is indexed.
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(cells(t.rows[0]), "d:07.03.2024|n:512.5|n:25|n:20.5|n:12.5|n:500|t:Корова 10|")
        << "a note is farm data and stays as written";
    EXPECT_TRUE(t.rows[1].cells.empty());
    EXPECT_EQ(t.rows[2].cells.at(0).text, translate_text("kk", "Общий удой за период: 512.5 л"));

    // Without summary lines the spacer goes too. Null and the empty string both become empty
    // cells, and "007" keeps its zeros because tags are not read as numbers.
    ReportData mixed{"Воспроизводство",
                     {"Событие", "Дата", "Бирка", "Данные 1"},
                     {{std::string("Осеменения"), std::string("2024-02-30"), std::string("10"), std::string("natural")},
                      {std::string("Запуск"), nullptr, std::string("007"), std::string("")}},
                     {}};
    const SheetTable r = report_sheet("reproduction", mixed, "uz_cyrl");
    ASSERT_EQ(r.rows.size(), 2u) << "no summary, no empty row";
    EXPECT_EQ(cells(r.rows[0]), "t:" + translate_text("uz_cyrl", "Осеменения") + "|t:2024-02-30|t:10|t:" +
                                    translate_text("uz_cyrl", "Естественная охота") + "|")
        << "a tag of digits stays text; an impossible date stays text";
    EXPECT_EQ(cells(r.rows[1]), "t:" + translate_text("uz_cyrl", "Запуск") + "|-:|t:007|-:|");
}

TEST(TableExport, FileNamesFollowThePdfReports) {
    EXPECT_EQ(export_file_name({"milk", "2024-05-01", "2024-06-01"}, SheetFormat::xlsx), "milk_2024-05-01_2024-06-01.xlsx");
    // With a single date the name has just one date part and no trailing underscore.
    EXPECT_EQ(export_file_name({"herd", "2024-06-15"}, SheetFormat::csv), "herd_2024-06-15.csv");
}

}  // namespace
}  // namespace korvella
