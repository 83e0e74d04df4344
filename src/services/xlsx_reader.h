#pragma once

// Reads the cells of an Excel 2007+ workbook (a ZIP of XML parts) without evaluating anything:
// shared and inline strings, numbers, booleans, dates (numbers with a date style, or ISO date
// cells) and the values that formulas had when the file was saved.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/spreadsheet.h"

namespace korvella::xlsx {

// The names of the workbook's sheets, in order. Throws SpreadsheetError (without the file name).
std::vector<std::string> sheet_names(std::string_view bytes);

// The non-empty rows of the chosen sheet (the first when none is named), each as wide as its last
// cell. A merged area shows its value in every one of its cells. Hidden rows are read like the others.
std::vector<SheetRow> read_rows(std::string_view bytes, const std::optional<std::string>& sheet = std::nullopt);

// The ISO date of an Excel serial day number (the 1900 date system with its leap day of 1900, or
// the 1904 one); nothing outside 1 .. 31.12.9999.
std::optional<std::string> serial_date(double serial, bool date1904 = false);

}  // namespace korvella::xlsx
