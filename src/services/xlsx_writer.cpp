/*
 * Writes a SheetTable as an Excel workbook through libxlsxwriter. write_workbook opens the
 * workbook, adds its one sheet, measures the columns, writes the header and then the data rows
 * from top to bottom; closing the workbook is what saves the file. The helpers fit the title and
 * the dates to what the library takes and turn its error codes into SpreadsheetError. Rows must go
 * out in increasing order, because the constant-memory mode drops a row once a later one is begun.
 */
#include "services/xlsx_writer.h"

#include <xlsxwriter.h>

#include <QString>
#include <algorithm>
#include <memory>

#include "core/text.h"

namespace korvella::xlsx {

namespace {

constexpr double kMinWidth = 6;
constexpr double kMaxWidth = 60;
constexpr double kDateWidth = 11;

// Closes the workbook when an exception leaves write_workbook early. The result of closing is
// dropped here, so the normal path closes by hand and checks it.
struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const { workbook_close(wb); }
};

// Excel allows 31 characters in a sheet name and none of []:*?/\.
std::string sheet_name(const std::string& title) {
    QString name = QString::fromStdString(title);
    for (const QChar bad : {u'[', u']', u':', u'*', u'?', u'/', u'\\'}) name.replace(bad, u' ');
    // simplified() also joins the spaces left by replaced characters: "Отчёт: 2024/25" becomes
    // "Отчёт 2024 25". The last trim removes a space that the cut at 31 may leave at the end.
    name = name.simplified().left(31).trimmed();
    return name.isEmpty() ? std::string("Sheet1") : name.toStdString();
}

// Counts UTF-16 units, not bytes: "Бирка" is 5 wide although it takes 10 bytes in UTF-8.
double text_width(const std::string& text) {
    return static_cast<double>(QString::fromStdString(text).size());
}

std::vector<double> column_widths(const SheetTable& table) {
    std::vector<double> widths(table.headers.size(), kMinWidth);
    for (std::size_t c = 0; c < table.headers.size(); ++c) widths[c] = std::max(widths[c], text_width(table.headers[c]) + 2);
    for (const SheetRow& row : table.rows)
        for (std::size_t c = 0; c < row.cells.size() && c < widths.size(); ++c) {
            const SheetCell& cell = row.cells[c];
            // A date gets a fixed width because the sheet shows it as dd.mm.yyyy, whatever its
            // stored text. Other cells get two characters of room: a text of 18 asks for 20.
            const double w = cell.kind == SheetCell::Kind::date ? kDateWidth : text_width(cell.shown()) + 2;
            widths[c] = std::max(widths[c], w);
        }
    for (double& w : widths) w = std::min(w, kMaxWidth);
    return widths;
}

void check(lxw_error error) {
    if (error != LXW_NO_ERROR)
        throw SpreadsheetError(std::string("книга Excel не записана: ") + lxw_strerror(error));
}

// Needs text that begins with yyyy-mm-dd, since the parts are cut at fixed places: "2024-03-07"
// gives 2024, 3 and 7. The zeroed time fields mean midnight.
lxw_datetime datetime_of(const std::string& iso) {
    lxw_datetime d{};
    d.year = std::stoi(iso.substr(0, 4));
    d.month = std::stoi(iso.substr(5, 2));
    d.day = std::stoi(iso.substr(8, 2));
    return d;
}

}  // namespace

void write_workbook(const SheetTable& table, const std::filesystem::path& file) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go out in order; a long history needs no copy in memory
    const std::string name = utf8_path(file);
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new_opt(name.c_str(), &options));
    if (!wb) throw SpreadsheetError("книга Excel не создана");
    lxw_worksheet* sheet = workbook_add_worksheet(wb.get(), sheet_name(table.title).c_str());
    if (!sheet) throw SpreadsheetError("книга Excel не создана");
    lxw_format* bold = workbook_add_format(wb.get());
    format_set_bold(bold);
    lxw_format* date = workbook_add_format(wb.get());
    format_set_num_format(date, "dd.mm.yyyy");

    const std::vector<double> widths = column_widths(table);
    for (std::size_t c = 0; c < widths.size(); ++c)
        check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c], nullptr));
    worksheet_freeze_panes(sheet, 1, 0);

    for (std::size_t c = 0; c < table.headers.size(); ++c)
        check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), table.headers[c].c_str(), bold));
    lxw_row_t r = 1;
    for (const SheetRow& row : table.rows) {
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            const SheetCell& cell = row.cells[c];
            const auto col = static_cast<lxw_col_t>(c);
            switch (cell.kind) {
                case SheetCell::Kind::empty:
                    break;
                case SheetCell::Kind::text:
                    if (!cell.text.empty()) check(worksheet_write_string(sheet, r, col, cell.text.c_str(), nullptr));
                    break;
                case SheetCell::Kind::number:
                    check(worksheet_write_number(sheet, r, col, cell.number, nullptr));
                    break;
                case SheetCell::Kind::boolean:
                    check(worksheet_write_boolean(sheet, r, col, cell.number != 0, nullptr));
                    break;
                case SheetCell::Kind::date: {
                    lxw_datetime d = datetime_of(cell.text);
                    check(worksheet_write_datetime(sheet, r, col, &d, date));
                    break;
                }
            }
        }
        ++r;
    }
    // Released first, or the deleter would close the workbook again after workbook_close has freed
    // it.
    lxw_workbook* raw = wb.release();
    check(workbook_close(raw));
}

}  // namespace korvella::xlsx
