#pragma once

// Tables that come in from and go out to spreadsheet files (XLSX and CSV), in one shape for both.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvella {

// One typed cell.
struct SheetCell {
    enum class Kind { empty, text, number, boolean, date };
    Kind kind = Kind::empty;
    std::string text;   // the text; for a date the ISO date YYYY-MM-DD
    double number = 0;  // the number; 1 or 0 for a boolean

    static SheetCell of_text(std::string text);
    static SheetCell of_number(double number);
    static SheetCell of_bool(bool value);
    static SheetCell of_date(std::string iso);

    bool is_blank() const;
    // The cell as a person reads it: numbers in their shortest form, dates dd.mm.yyyy.
    std::string shown() const;
};

struct SheetRow {
    int line = 0;  // the row number of the sheet, or the line of a CSV file, from 1
    std::vector<SheetCell> cells;
};

// A sheet: a header row and the rows under it. Rows read from a file have the header's width.
struct SheetTable {
    std::string title;
    std::vector<std::string> headers;
    std::vector<SheetRow> rows;
};

// A file that cannot be read or written as a table. The message is Russian and names the file and,
// where there is one, the line.
class SpreadsheetError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Limits against files no farm writes: a file that size or a sheet that long is refused unread.
inline constexpr std::uintmax_t MAX_SHEET_FILE_BYTES = 64ull << 20;
inline constexpr std::uint64_t MAX_SHEET_UNPACKED_BYTES = 512ull << 20;
inline constexpr std::size_t MAX_SHEET_ROWS = 50000;
inline constexpr std::size_t MAX_SHEET_COLUMNS = 256;

enum class SheetFormat { xlsx, csv };

// The format a file name's extension names; nothing for any other extension.
std::optional<SheetFormat> sheet_format(const std::filesystem::path& file);

// The sheet names of a workbook in their order; one empty name for a CSV file.
std::vector<std::string> sheet_names(const std::filesystem::path& file);

// Reads the chosen sheet (the first one when none is named) of an XLSX or CSV file. The first row
// that is not empty is the header; rows that are empty are left out.
SheetTable read_sheet(const std::filesystem::path& file, const std::optional<std::string>& sheet = std::nullopt);

// Writes the table as XLSX or CSV to a temporary file and renames it over `target`.
void write_sheet(const SheetTable& table, SheetFormat format, const std::filesystem::path& target);

// "Файл «name»" and, when `line` is above 0, ", строка N", as the messages start.
std::string file_place(const std::filesystem::path& file, int line = 0);

}  // namespace korvella
