/*
 * Pins down how CSV bytes become records and back. Parsing decodes the bytes, picks the delimiter
 * from the header, then splits records while remembering the line each starts on, and a CsvError
 * carries such a line for the user. The writing tests feed write_csv() output straight into
 * parse_csv(), so the two have to change together.
 */
#include <gtest/gtest.h>

#include "core/csv.h"

namespace korvella {
namespace {

using Fields = std::vector<std::string>;

struct ParseCase {
    const char* what;
    std::string bytes;
    char delimiter;
    // Each expected record pairs the number of the line it begins on, counted from 1, with its
    // fields.
    std::vector<CsvRecord> records;
};

void expect_records(const CsvTable& table, const ParseCase& c) {
    EXPECT_EQ(table.delimiter, c.delimiter) << c.what;
    // Stops this helper before the loop could index past the shorter list. The caller still goes
    // on to the next case.
    ASSERT_EQ(table.records.size(), c.records.size()) << c.what;
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        EXPECT_EQ(table.records[i].line, c.records[i].line) << c.what << " record " << i;
        EXPECT_EQ(table.records[i].fields, c.records[i].fields) << c.what << " record " << i;
    }
}

TEST(Csv, ReadsTheFormsSpreadsheetsWrite) {
    const std::vector<ParseCase> cases = {
        {"semicolons, quotes with separator, doubled quote and line break inside",
         "Бирка;Примечание\r\n1;\"хромает; \"\"левая\"\"\r\nнога\"\r\n2;\r\n",
         ';',
         {{1, {"Бирка", "Примечание"}}, {2, {"1", "хромает; \"левая\"\r\nнога"}}, {4, {"2", ""}}}},
        {"commas when the header has more of them", "tag,breed,note\n7,Holstein,\"a;b\"\n", ',',
         {{1, {"tag", "breed", "note"}}, {2, {"7", "Holstein", "a;b"}}}},
        {"a tie keeps the semicolon", "a;b,c\n1;2,3\n", ';', {{1, {"a", "b,c"}}, {2, {"1", "2,3"}}}},
        {"UTF-8 byte-order mark dropped", "\xEF\xBB\xBF" "Бирка;Пол\n5;Самка", ';',
         {{1, {"Бирка", "Пол"}}, {2, {"5", "Самка"}}}},
        {"Windows-1251 converted", std::string("\xC1\xE8\xF0\xEA\xE0;\xA8\xEB\xEA\xE0\n\xB9" "1;\xB8"), ';',
         {{1, {"Бирка", "Ёлка"}}, {2, {"№1", "ё"}}}},
        {"blank lines and lone CR line ends", "a;b\r\r\n1;2\r\n\n3;4", ';',
         {{1, {"a", "b"}}, {3, {"1", "2"}}, {5, {"3", "4"}}}},
        {"empty fields beyond the header's width dropped", "a;b\n1;2;;\n", ';', {{1, {"a", "b"}}, {2, {"1", "2"}}}},
        {"text after a closing quote kept", "a\n\"x\"y\n", ';', {{1, {"a"}}, {2, {"xy"}}}},
    };
    for (const ParseCase& c : cases) expect_records(parse_csv(c.bytes), c);
}

TEST(Csv, RefusesBrokenFilesNamingTheLine) {
    struct Bad {
        const char* what;
        std::string bytes;
        // For an open quote this is the line where it starts, 3 in the last case, although the end
        // of the file comes later.
        int line;
        const char* message;
    };
    const std::vector<Bad> cases = {
        {"a row with a missing field", "a;b;c\n1;2;3\n4;5\n", 3, "число столбцов не совпадает с заголовком: 2 вместо 3"},
        {"a row with a filled extra field", "a;b\n1;2;x\n", 2, "число столбцов не совпадает с заголовком: 3 вместо 2"},
        {"a quote never closed", "a;b\n1;2\n3;\"open\nstill\n", 3, "кавычка не закрыта до конца файла"},
    };
    for (const Bad& c : cases) {
        try {
            parse_csv(c.bytes);
            // Reached only if nothing was thrown. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const CsvError& e) {
            EXPECT_EQ(e.line(), c.line) << c.what;
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
}

TEST(Csv, DecodesTextThatIsNotUtf8AsWindows1251) {
    EXPECT_EQ(decode_text("plain"), "plain");
    EXPECT_EQ(decode_text("\xEF\xBB\xBF\xD0\x91"), "Б");
    // An overlong form is not UTF-8, so the bytes are Windows-1251 letters.
    EXPECT_EQ(decode_text("\xC0\xAF"), "АЇ");
}

TEST(Csv, WritesWhatExcelInARussianLocaleOpensAndReadsItBack) {
    // The second row needs quoting for a separator, a quote, a line break and a leading space,
    // while "007" must keep its zeros as text.
    const std::vector<Fields> rows = {
        {"Бирка", "Примечание", "Порода"}, {"007", "a; \"b\"\nc", " lead"}, {"8", "", "x"}};
    const std::string bytes = write_csv(rows);
    EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF" "Бирка;Примечание;Порода\r\n007;\"a; \"\"b\"\"\nc\";\" lead\"\r\n"));
    const CsvTable back = parse_csv(bytes);
    ASSERT_EQ(back.records.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(back.records[i].fields, rows[i]);
}

// Headers with units after a comma and numbers with a decimal comma: more commas than semicolons
// on the first line, and still the program's own file must come back as written.
TEST(Csv, ReadsBackItsOwnFileWhoseHeaderHasMoreCommasThanSemicolons) {
    // The first header is written with two commas and one semicolon, so a plain count would choose
    // the comma and break the fields apart. In the second file a row starts with an empty field,
    // which must come back too.
    const std::vector<std::vector<Fields>> files = {
        {{"Удой, л", "Вес, кг"}, {"12,5", "400"}},
        {{"Удой, л, утро", "Бирка"}, {"3,5", "7"}, {"", "8"}},
    };
    for (const auto& rows : files) {
        const CsvTable back = parse_csv(write_csv(rows));
        EXPECT_EQ(back.delimiter, ';');
        ASSERT_EQ(back.records.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(back.records[i].fields, rows[i]);
    }
}

}  // namespace
}  // namespace korvella
