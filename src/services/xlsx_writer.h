#pragma once

#include <filesystem>

#include "services/spreadsheet.h"

namespace korvella::xlsx {

// Writes the table as a one-sheet workbook at `file` (not atomically; write_sheet renames it into
// place): the header row in bold and frozen, dates as dates shown dd.mm.yyyy, numbers as numbers,
// each column as wide as its longest text within reason. Throws SpreadsheetError.
void write_workbook(const SheetTable& table, const std::filesystem::path& file);

}  // namespace korvella::xlsx
