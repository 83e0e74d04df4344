/*
 * Checks spreadsheet writing and reading through real files in temporary folders. Some tests write
 * a table with write_sheet, read it back with read_sheet and compare the cells; others zip
 * hand-made workbook parts to reach XML forms the writer is not shown producing. Rows are compared
 * as flattened strings, so one expectation covers the kind, text and number of the cells. Refused
 * input is checked by the full exception message, which carries the file name and, where one
 * applies, the line.
 */
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <filesystem>
#include <functional>

#include "core/atomic_file.h"
#include "services/backup_archive.h"
#include "services/spreadsheet.h"
#include "services/xlsx_reader.h"
#include "support/temp_root.h"
#include "support/workbook_parts.h"

namespace korvella {
namespace {

namespace fs = std::filesystem;
using testing::workbook_parts;
using testing::write_zip;
using Kind = SheetCell::Kind;

// Flattens a row into one "kind:text|" piece per cell, so a wrong kind, a wrong text or an extra
// cell all show up in a single comparison. An empty cell gives "-:|", and the final branch, "d",
// is taken by whatever is none of the four kinds tested before it.
std::string kinds_and_texts(const SheetRow& row) {
    std::string out;
    for (const SheetCell& c : row.cells) {
        const char* k = c.kind == Kind::empty     ? "-"
                        : c.kind == Kind::text    ? "t"
                        : c.kind == Kind::number  ? "n"
                        : c.kind == Kind::boolean ? "b"
                                                  : "d";
        out += std::string(k) + ":" + c.shown() + "|";
    }
    return out;
}

// Unzips the first sheet and returns its raw XML, for checking layout that SheetTable does not
// show. When the part is absent it returns an empty string, which makes the callers' searches fail
// as ordinary expectations instead of dereferencing null.
std::string sheet_xml(const fs::path& workbook) {
    const std::string bytes = read_file(workbook);
    auto zip = backup_detail::ZipReader::open_memory(bytes);
    // Ceiling for unpacking: 1 << 26 is 67,108,864 bytes, far more than the sample sheet needs.
    std::uint64_t budget = 1 << 26;
    const auto* member = zip->find("xl/worksheets/sheet1.xml");
    if (!member) return {};
    const LargeBytes xml = zip->read(*member, budget);
    return std::string(xml.data(), xml.size());
}

SheetTable sample_table() {
    SheetTable t;
    // The colon and square brackets are not allowed in an Excel sheet name, so the title forces
    // the writer to clean it.
    t.title = "Стадо: [весна]";
    t.headers = {"Бирка", "Дата рождения", "Удой", "Флаг", "Примечание"};
    // "007" must stay text, or its leading zeros would be lost. The last text holds both a
    // semicolon and quotes, which is what forces quoting in CSV.
    t.rows.push_back({0, {SheetCell::of_text("007"), SheetCell::of_date("2021-03-07"), SheetCell::of_number(12.5),
                          SheetCell::of_bool(true), SheetCell::of_text("хромает; \"левая\"")}});
    // Puts one empty cell in the middle and one at the end, so a writer or reader that drops
    // blanks would shift or shorten the row.
    t.rows.push_back({0, {SheetCell::of_text("10"), SheetCell{}, SheetCell::of_number(-3), SheetCell::of_bool(false),
                          SheetCell{}}});
    return t;
}

TEST(Spreadsheet, WorkbookWrittenByUsReadsBackCellForCell) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "стадо.xlsx";
    write_sheet(sample_table(), SheetFormat::xlsx, file);
    // Dropping ":", "[" and "]" from "Стадо: [весна]" leaves exactly "Стадо весна".
    EXPECT_EQ(sheet_names(file), std::vector<std::string>{"Стадо весна"});

    const SheetTable back = read_sheet(file);
    EXPECT_EQ(back.headers, sample_table().headers);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(kinds_and_texts(back.rows[0]), "t:007|d:07.03.2021|n:12.5|b:1|t:хромает; \"левая\"|");
    EXPECT_EQ(kinds_and_texts(back.rows[1]), "t:10|-:|n:-3|b:0|-:|");
    // Lines are counted from 1 and the header takes the first, so the first data row reports 2,
    // although the table was written with 0 there.
    EXPECT_EQ(back.rows[0].line, 2);

    const std::string xml = sheet_xml(file);
    // The frozen pane and the column widths do not come back through read_sheet, so they are
    // looked up in the XML itself.
    EXPECT_NE(xml.find("state=\"frozen\""), std::string::npos);
    EXPECT_NE(xml.find("customWidth=\"1\""), std::string::npos);
    // The written workbook must be the sole entry in the folder; a temporary file from the write
    // would be caught here.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "стадо.xlsx") << "left behind: " << entry.path();
}

TEST(Spreadsheet, CsvIsWrittenForARussianLocaleSpreadsheet) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "herd.csv";
    write_sheet(sample_table(), SheetFormat::csv, file);
    // Fields are split by semicolons because the comma is the decimal sign: 12.5 becomes "12,5". A
    // field with quotes is wrapped and its inner quotes doubled, and booleans become 1 or 0. The
    // second row ends in a semicolon, since its empty last cell still counts as the fifth column.
    EXPECT_EQ(read_file(file),
              "\xEF\xBB\xBF" "Бирка;Дата рождения;Удой;Флаг;Примечание\r\n"
              "007;07.03.2021;12,5;1;\"хромает; \"\"левая\"\"\"\r\n"
              "10;;-3;0;\r\n");
    const SheetTable back = read_sheet(file);
    // CSV has no place for a sheet title, so the table takes the file name without its extension.
    EXPECT_EQ(back.title, "herd");
    ASSERT_EQ(back.rows.size(), 2u);
    // CSV carries no cell types, so the date, number and boolean of the first row come back as
    // text in their written form.
    EXPECT_EQ(kinds_and_texts(back.rows[0]), "t:007|t:07.03.2021|t:12,5|t:1|t:хромает; \"левая\"|");
    EXPECT_EQ(back.rows[1].line, 3);
}

TEST(Spreadsheet, ReadsEveryKindOfCellAWorkbookHolds) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "kinds.xlsx";
    // Cells refer to these strings by position from 0. String 1 is split into two formatted runs
    // that must be joined with the leading space kept, giving "Дата рожд.", while the phonetic
    // text in rPh must stay out of it.
    const std::string strings =
        "<si><t>Бирка</t></si><si><r><t>Дата</t></r><r><t xml:space=\"preserve\"> рожд.</t></r>"
        "<rPh><t>ignored</t></rPh></si><si><t>Группа</t></si><si><t>Дойные</t></si>";
    // A cell's s attribute is an index into cellXfs: 1 and 2 lead to date formats, 3 to a plain
    // number format. The xf inside cellStyleXfs must not be counted; if it were, s="3" would land
    // on format 164 and 3.25 would be read as a date.
    const std::string styles =
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yy;@\"/></numFmts>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
        "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"2\"/></cellXfs>";
    // Row 2 is absent, row 3 is hidden but still read, and formula cells give their stored value.
    // Cells in row 4 have no r attribute, so their column follows from their order, and the bare
    // <c/> holds the place of column C.
    const std::string data =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
        "<c r=\"D1\" t=\"inlineStr\"><is><t>Итог</t></is></c></row>"
        "<row r=\"3\" hidden=\"1\"><c r=\"A3\" t=\"str\"><f>A9&amp;\"\"</f><v>101</v></c><c r=\"B3\" s=\"1\"><v>45292</v></c>"
        "<c r=\"C3\" t=\"s\"><v>3</v></c><c r=\"D3\"><f>1+1</f><v>2</v></c></row>"
        "<row r=\"4\"><c t=\"inlineStr\"><is><t>102</t></is></c><c s=\"2\"><v>45293.75</v></c><c/><c t=\"b\"><v>1</v></c></row>"
        "<row r=\"5\"><c r=\"A5\" t=\"e\"><v>#N/A</v></c><c r=\"B5\" s=\"3\"><v>3.25</v></c></row>"
        "<row r=\"6\"><c r=\"A6\" s=\"1\"/></row>";
    // The merge covers C3 to C5, so the value of C3 is expected in rows 4 and 5 as well, where
    // column C is blank or not present.
    write_zip(file, workbook_parts(data, "<mergeCells count=\"1\"><mergeCell ref=\"C3:C5\"/></mergeCells>", strings, styles));

    const SheetTable t = read_sheet(file);
    EXPECT_EQ(t.headers, (std::vector<std::string>{"Бирка", "Дата рожд.", "Группа", "Итог"}));
    ASSERT_EQ(t.rows.size(), 3u);  // row 6 holds only a styled empty cell
    // The line comes from the row's own number, so the gap at row 2 is kept and the first data row
    // is 3.
    EXPECT_EQ(t.rows[0].line, 3);
    EXPECT_EQ(kinds_and_texts(t.rows[0]), "t:101|d:01.01.2024|t:Дойные|n:2|");
    // 45293.75 is 2 January 2024 at 18:00; the part of a day is dropped.
    EXPECT_EQ(kinds_and_texts(t.rows[1]), "t:102|d:02.01.2024|t:Дойные|b:1|");
    // An error cell is read as text. Row 5 has no D cell, so it is padded with an empty one to the
    // four header columns.
    EXPECT_EQ(kinds_and_texts(t.rows[2]), "t:#N/A|n:3.25|t:Дойные|-:|");
}

TEST(Spreadsheet, ChosenSheetAndThe1904DateSystem) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "two.xlsx";
    auto parts = workbook_parts("<row r=\"1\"><c t=\"inlineStr\"><is><t>первый</t></is></c></row>", {}, {},
                                "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>");
    // The second sheet's target starts with a slash and counts from the archive root, while the
    // first is relative to the xl folder; both forms must resolve.
    parts["xl/workbook.xml"] =
        "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<workbookPr date1904=\"1\"/><sheets><sheet name=\"Лист1\" r:id=\"rId1\"/>"
        "<sheet name=\"Удои\" r:id=\"rId2\"/></sheets></workbook>";
    parts["xl/_rels/workbook.xml.rels"] =
        "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/other.xml\"/></Relationships>";
    parts["xl/worksheets/other.xml"] =
        "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>Дата</t></is></c></row>"
        "<row r=\"2\"><c s=\"1\"><v>1</v></c></row></sheetData></worksheet>";
    write_zip(file, parts);
    EXPECT_EQ(sheet_names(file), (std::vector<std::string>{"Лист1", "Удои"}));
    const SheetTable t = read_sheet(file, std::string("Удои"));
    EXPECT_EQ(t.title, "Удои");
    ASSERT_EQ(t.rows.size(), 1u);
    // In the 1904 system day 0 is 1 January 1904, so serial 1 is the next day. Under the 1900
    // system the same serial would be 1 January 1900.
    EXPECT_EQ(kinds_and_texts(t.rows[0]), "d:02.01.1904|");
    // Without a sheet name the first listed sheet is read.
    EXPECT_EQ(read_sheet(file).headers, std::vector<std::string>{"первый"});
}

TEST(Spreadsheet, SerialDaysOfBothDateSystems) {
    struct Case {
        double serial;
        bool date1904;
        std::optional<std::string> iso;
    };
    // Serial 60 is 29 February 1900, a day Excel counts but the calendar lacks, so it has no date
    // and 61 is 1 March. A value below 1 is only a time of day, and 2958465 is the last day of
    // year 9999, so one more is out of range.
    const std::vector<Case> cases = {
        {1, false, "1900-01-01"},     {59, false, "1900-02-28"},  {60, false, std::nullopt},
        {61, false, "1900-03-01"},    {45292.9, false, "2024-01-01"}, {0.5, false, std::nullopt},
        {2958465, false, "9999-12-31"}, {2958466, false, std::nullopt}, {1, true, "1904-01-02"},
    };
    for (const Case& c : cases) EXPECT_EQ(xlsx::serial_date(c.serial, c.date1904), c.iso) << c.serial;
}

// Raw deflate data of `bytes`.
LargeBytes deflated(const std::string& bytes) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    // The buffer starts at the worst-case size so the compressor has room, then shrinks to the
    // bytes it really produced.
    LargeBytes out(libdeflate_deflate_compress_bound(c, bytes.size()), '\0');
    out.resize(libdeflate_deflate_compress(c, bytes.data(), bytes.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// A workbook whose sheet part declares `declared` bytes but inflates to `actual` bytes of XML.
void write_lying_workbook(const fs::path& file, std::uint64_t declared, std::size_t actual) {
    auto parts = workbook_parts("");
    // The generated sheet goes first, so the hand-packed one below is the only member of that
    // name.
    parts.erase("xl/worksheets/sheet1.xml");
    backup_detail::ZipWriter zip;
    for (const auto& [name, bytes] : parts) zip.add_deflated(name.c_str(), bytes, 0);
    // Spaces compress very well, so a large `actual` still gives a small archive. The tags around
    // them add a few bytes to that count.
    const std::string big = "<worksheet><sheetData>" + std::string(actual, ' ') + "</sheetData></worksheet>";
    // The checksum is that of the real data, which leaves the declared size as the false value.
    zip.add_packed("xl/worksheets/sheet1.xml", deflated(big), declared,
                   static_cast<std::uint32_t>(libdeflate_crc32(0, big.data(), big.size())), 0);
    const LargeBytes packed = zip.finish();
    atomic_write(file, std::string_view(packed.data(), packed.size()));
}

std::string many_rows_xml(int rows) {
    std::string data;
    for (int r = 1; r <= rows; ++r) data += "<row><c t=\"inlineStr\"><is><t>" + std::to_string(r) + "</t></is></c></row>";
    return data;
}

// Each case builds one file, reads it and compares the whole message. The name inside the message
// must match the file created, so a case's name and message have to be changed together.
TEST(Spreadsheet, BadFilesAreRefusedWithTheFileNamed) {
    testing::TempDir dir;
    const auto at = [&](const char* name) { return dir.path() / name; };
    struct Bad {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string message;
    };
    testing::TempDir scratch;
    const fs::path good = scratch.path() / "good.xlsx";
    write_sheet(sample_table(), SheetFormat::xlsx, good);
    const std::string good_bytes = read_file(good);

    // The truncated book loses the ZIP directory, which lies at the end of an archive. "badstring"
    // asks for shared string 7 where none was supplied. "bomb" declares 1000 bytes but inflates to
    // over 4 MiB, and "huge-member" does the reverse, declaring one byte over the limit with
    // little inside, so both the declared and the real size have to be checked. Column JZ is
    // number 10 * 26 + 26 = 286, past the 256 allowed.
    const std::vector<Bad> cases = {
        {"missing.xlsx", [](const fs::path&) {}, "Файл «missing.xlsx»: файл не найден или недоступен"},
        {"empty.xlsx", [](const fs::path& f) { testing::write_text(f, ""); }, "Файл «empty.xlsx»: файл пуст"},
        {"old.xls", [](const fs::path& f) { testing::write_text(f, "x"); },
         "Файл «old.xls»: можно открыть только файлы XLSX и CSV"},
        {"truncated.xlsx", [&](const fs::path& f) { testing::write_text(f, good_bytes.substr(0, good_bytes.size() / 2)); },
         "Файл «truncated.xlsx»: это не книга Excel (XLSX)"},
        {"text.xlsx", [](const fs::path& f) { testing::write_text(f, "Бирка;Пол\n1;самка\n"); },
         "Файл «text.xlsx»: это не книга Excel (XLSX)"},
        {"other.xlsx", [](const fs::path& f) { write_zip(f, {{"word/document.xml", "<w/>"}}); },
         "Файл «other.xlsx»: это не книга Excel (XLSX)"},
        {"broken.xlsx",
         [](const fs::path& f) {
             auto parts = workbook_parts("<row><c t=\"inlineStr\"><is><t>Бирка</t></is></c></row>");
             // The XML is cut before zipping, so the archive itself stays valid and the damage
             // lies in the part that the message names.
             parts["xl/worksheets/sheet1.xml"].resize(parts["xl/worksheets/sheet1.xml"].size() - 20);
             write_zip(f, parts);
         },
         "Файл «broken.xlsx»: книга Excel повреждена (xl/worksheets/sheet1.xml)"},
        {"badstring.xlsx", [](const fs::path& f) { write_zip(f, workbook_parts("<row><c t=\"s\"><v>7</v></c></row>")); },
         "Файл «badstring.xlsx»: книга Excel повреждена"},
        {"bomb.xlsx", [](const fs::path& f) { write_lying_workbook(f, 1000, 4 << 20); },
         "Файл «bomb.xlsx»: книга Excel распаковывается в слишком большой объём"},
        {"huge-member.xlsx", [](const fs::path& f) { write_lying_workbook(f, MAX_SHEET_UNPACKED_BYTES + 1, 100); },
         "Файл «huge-member.xlsx»: книга Excel распаковывается в слишком большой объём"},
        {"gigabyte.xlsx",
         [](const fs::path& f) {
             testing::write_text(f, "PK");
             fs::resize_file(f, 1ull << 30);  // sparse: nothing is written
         },
         "Файл «gigabyte.xlsx»: файл слишком большой (больше 64 МБ)"},
        {"long.xlsx", [](const fs::path& f) { write_zip(f, workbook_parts(many_rows_xml(100000))); },
         "Файл «long.xlsx»: слишком много строк (больше 50000)"},
        {"long.csv",
         [](const fs::path& f) {
             std::string text = "Бирка\n";
             for (int i = 0; i < 100000; ++i) text += std::to_string(i) + "\n";
             testing::write_text(f, text);
         },
         "Файл «long.csv»: слишком много строк (больше 50000)"},
        {"wide.xlsx", [](const fs::path& f) { write_zip(f, workbook_parts("<row><c r=\"JZ1\"><v>1</v></c></row>")); },
         "Файл «wide.xlsx»: слишком много столбцов (больше 256)"},
        {"noheader.xlsx",
         [](const fs::path& f) {
             write_zip(f, workbook_parts("<row r=\"2\"><c><v>101</v></c></row><row r=\"3\"><c><v>102</v></c></row>"));
         },
         "Файл «noheader.xlsx», строка 2: нет строки заголовков: в первой строке стоят данные"},
        {"nothing.xlsx", [](const fs::path& f) { write_zip(f, workbook_parts("<row r=\"1\"/>")); },
         "Файл «nothing.xlsx»: в файле нет данных"},
        {"ragged.csv", [](const fs::path& f) { testing::write_text(f, "Бирка;Пол\n1;самка\n2\n"); },
         "Файл «ragged.csv», строка 3: число столбцов не совпадает с заголовком: 1 вместо 2"},
        {"nosheet.xlsx",
         [](const fs::path& f) {
             auto parts = workbook_parts("");
             parts.erase("xl/worksheets/sheet1.xml");
             write_zip(f, parts);
         },
         "Файл «nosheet.xlsx»: это не книга Excel (XLSX)"},
    };
    for (const Bad& c : cases) {
        const fs::path file = at(c.name);
        c.make(file);
        // A file that is accepted adds a failure without stopping the loop, so the remaining cases
        // still run.
        try {
            read_sheet(file);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SpreadsheetError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
    }
}

TEST(Spreadsheet, AFailedWriteLeavesTheOldFileAndNoTemporaryOne) {
    testing::TempDir dir;
    const fs::path target = dir.path() / "occupied.xlsx";
    // A folder with something in it cannot be replaced by a file, so the write has to fail at this
    // path.
    fs::create_directories(target / "child");
    EXPECT_THROW(write_sheet(sample_table(), SheetFormat::xlsx, target), SpreadsheetError);
    EXPECT_TRUE(fs::is_directory(target / "child"));
    // Only the occupied folder may be there; a leftover temporary file beside it would make the
    // count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace korvella
