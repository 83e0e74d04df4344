/*
 * Reads XLSX and CSV files into one table shape and writes such tables back. On the way in, the
 * file name's extension picks the format, the size is checked and the whole file is loaded. The
 * bytes then become typed rows, and the first row left becomes the header that sets the width of
 * the rest. On the way out, the finished bytes are built first and only then put over the target.
 * The parsers see bytes, not paths, so their errors are caught here and thrown again with the
 * file's name in front.
 */
#include "services/spreadsheet.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/atomic_file.h"
#include "core/csv.h"
#include "core/text.h"
#include "core/uuid.h"
#include "services/xlsx_reader.h"
#include "services/xlsx_writer.h"

namespace korvella {

namespace fs = std::filesystem;

SheetCell SheetCell::of_text(std::string text) { return {Kind::text, std::move(text), 0}; }
SheetCell SheetCell::of_number(double number) { return {Kind::number, {}, number}; }
SheetCell SheetCell::of_bool(bool value) { return {Kind::boolean, {}, value ? 1.0 : 0.0}; }
SheetCell SheetCell::of_date(std::string iso) { return {Kind::date, std::move(iso), 0}; }

// A text that trims to nothing is blank, but the number 0 and the boolean false are data and are
// not.
bool SheetCell::is_blank() const {
    return kind == Kind::empty || (kind == Kind::text && trimmed(text).empty());
}

std::string SheetCell::shown() const {
    switch (kind) {
        case Kind::empty:
            return {};
        case Kind::text:
            return text;
        case Kind::boolean:
            return number != 0 ? "1" : "0";
        case Kind::date:
            // "2024-03-05" becomes "05.03.2024"; a text of any other length is returned as it
            // stands.
            return text.size() == 10 ? text.substr(8, 2) + "." + text.substr(5, 2) + "." + text.substr(0, 4) : text;
        case Kind::number: {
            char buffer[32];
            // The shortest form of a double needs at most 24 characters, so the buffer cannot run
            // out. to_chars writes no terminating zero, which is why the string ends at
            // result.ptr.
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
            return std::string(buffer, result.ptr);
        }
    }
    return {};
}

std::string file_place(const fs::path& file, int line) {
    std::string out = "Файл «" + utf8_path(file.filename()) + "»";
    if (line > 0) out += ", строка " + std::to_string(line);
    return out;
}

std::optional<SheetFormat> sheet_format(const fs::path& file) {
    const std::string extension = lower_ascii(file.extension().string());
    if (extension == ".xlsx") return SheetFormat::xlsx;
    if (extension == ".csv") return SheetFormat::csv;
    return std::nullopt;
}

namespace {

[[noreturn]] void fail_at(const fs::path& file, const std::string& message, int line = 0) {
    throw SpreadsheetError(file_place(file, line) + ": " + message);
}

SheetFormat format_of(const fs::path& file) {
    const auto format = sheet_format(file);
    if (!format) fail_at(file, "можно открыть только файлы XLSX и CSV");
    return *format;
}

// The whole file, refused when it is missing, empty or larger than any farm's table.
std::string file_bytes(const fs::path& file) {
    std::error_code ec;
    // The size is asked before reading, so an oversized file is never loaded into memory. A file
    // of exactly the limit still passes.
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) fail_at(file, "файл не найден или недоступен");
    if (size == 0) fail_at(file, "файл пуст");
    if (size > MAX_SHEET_FILE_BYTES)
        fail_at(file, "файл слишком большой (больше " + std::to_string(MAX_SHEET_FILE_BYTES >> 20) + " МБ)");
    try {
        return read_file(file);
    } catch (const std::runtime_error&) {
        // The file can still vanish or be locked between the size check and the read.
        fail_at(file, "файл не найден или недоступен");
    }
}

std::vector<SheetRow> csv_rows(const fs::path& file, const std::string& bytes) {
    CsvTable csv;
    try {
        csv = parse_csv(bytes);
    } catch (const CsvError& e) {
        fail_at(file, e.what(), e.line());
    }
    std::vector<SheetRow> rows;
    for (CsvRecord& record : csv.records) {
        // The record's own line is kept, so messages point at the right place in the file even
        // after blank rows above were dropped.
        SheetRow row{record.line, {}};
        for (std::string& field : record.fields) row.cells.push_back(SheetCell::of_text(std::move(field)));
        // all_of is true for an empty range, so a record without fields is skipped as well.
        if (std::all_of(row.cells.begin(), row.cells.end(), [](const SheetCell& c) { return c.is_blank(); }))
            continue;
        rows.push_back(std::move(row));
        // The extra row is the header: 50001 rows pass and the next one is refused. Blank rows are
        // not counted.
        if (rows.size() > MAX_SHEET_ROWS + 1)
            fail_at(file, "слишком много строк (больше " + std::to_string(MAX_SHEET_ROWS) + ")");
    }
    // Checking the first row is enough, because with_header cuts the others to its width.
    if (!rows.empty() && rows.front().cells.size() > MAX_SHEET_COLUMNS)
        fail_at(file, "слишком много столбцов (больше " + std::to_string(MAX_SHEET_COLUMNS) + ")");
    return rows;
}

// The first row is the header: texts only. A row of figures or dates there means the sheet has none.
SheetTable with_header(const fs::path& file, std::vector<SheetRow> rows, std::string title) {
    if (rows.empty()) fail_at(file, "в файле нет данных");
    const SheetRow& first = rows.front();
    // Empty cells are allowed among the headers and give an empty header text, so column positions
    // stay the same.
    const bool texts_only = std::all_of(first.cells.begin(), first.cells.end(), [](const SheetCell& c) {
        return c.kind == SheetCell::Kind::empty || c.kind == SheetCell::Kind::text;
    });
    if (!texts_only) fail_at(file, "нет строки заголовков: в первой строке стоят данные", first.line);
    SheetTable table;
    table.title = std::move(title);
    for (const SheetCell& c : first.cells) table.headers.push_back(trimmed(c.text));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        SheetRow& row = rows[i];
        // Under a header of 3 cells, a row of 2 gains an empty cell and a row of 5 loses its last
        // two. Code that uses the table can therefore index each row by header position.
        row.cells.resize(table.headers.size());
        table.rows.push_back(std::move(row));
    }
    return table;
}

// Only number cells change their point. A text such as "12.5" and a date such as 05.03.2024 keep
// theirs.
std::string csv_text(const SheetCell& cell) {
    std::string text = cell.shown();
    // A Russian-locale spreadsheet reads "12,5" as a number and "12.5" as a date or a text.
    if (cell.kind == SheetCell::Kind::number) std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string csv_bytes(const SheetTable& table) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(table.rows.size() + 1);
    rows.push_back(table.headers);
    for (const SheetRow& row : table.rows) {
        std::vector<std::string> texts;
        texts.reserve(row.cells.size());
        for (const SheetCell& c : row.cells) texts.push_back(csv_text(c));
        rows.push_back(std::move(texts));
    }
    return write_csv(rows);
}

// libxlsxwriter writes only to a path: the workbook is made in the system's temporary folder and
// then written over the target in one step.
std::string xlsx_bytes(const SheetTable& table) {
    // A new UUID in the name keeps two exports running at once from sharing a scratch file.
    const fs::path scratch = fs::temp_directory_path() / ("korvella-" + new_uuid4() + ".xlsx");
    try {
        xlsx::write_workbook(table, scratch);
        std::string bytes = read_file(scratch);
        fs::remove(scratch);
        return bytes;
    } catch (...) {
        // The non-throwing remove is used here so that a failed cleanup cannot replace the error
        // being passed on.
        std::error_code ec;
        fs::remove(scratch, ec);
        throw;
    }
}

}  // namespace

std::vector<std::string> sheet_names(const fs::path& file) {
    // A CSV file is not opened for this, so a missing or empty one is noticed only in read_sheet.
    if (format_of(file) == SheetFormat::csv) return {std::string()};
    const std::string bytes = file_bytes(file);
    try {
        return xlsx::sheet_names(bytes);
    } catch (const SpreadsheetError& e) {
        fail_at(file, e.what());
    }
}

SheetTable read_sheet(const fs::path& file, const std::optional<std::string>& sheet) {
    const SheetFormat format = format_of(file);
    const std::string bytes = file_bytes(file);
    // The sheet name plays no part for CSV; the title is the file name without its extension.
    if (format == SheetFormat::csv) return with_header(file, csv_rows(file, bytes), utf8_path(file.stem()));
    std::vector<SheetRow> rows;
    try {
        rows = xlsx::read_rows(bytes, sheet);
    } catch (const SpreadsheetError& e) {
        fail_at(file, e.what());
    }
    // When no sheet was named, the title is again the file's name, not the name of the first
    // sheet.
    return with_header(file, std::move(rows), sheet.value_or(utf8_path(file.stem())));
}

void write_sheet(const SheetTable& table, SheetFormat format, const fs::path& target) {
    try {
        // All bytes are ready before the target is touched, so a failed conversion leaves an
        // existing file as it was.
        const std::string bytes = format == SheetFormat::csv ? csv_bytes(table) : xlsx_bytes(table);
        atomic_write(target, bytes);
    } catch (const std::exception& e) {
        throw SpreadsheetError(file_place(target) + ": не удалось записать: " + e.what());
    }
}

}  // namespace korvella
