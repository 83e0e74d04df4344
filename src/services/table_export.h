#pragma once

// The program's tables as sheets for XLSX and CSV files: headers and the program's own words in
// the interface language, the farm's data as stored, dates as dates and figures as numbers.

#include <cstdint>
#include <string>
#include <vector>

#include "data/database.h"
#include "services/reporting.h"
#include "services/spreadsheet.h"

namespace korvella {

// The register of the given animals (every active one when none are given), in tag order: the card
// fields under the headers the herd import recognises, then the two status columns.
SheetTable herd_sheet(const Database& db, const std::string& language, const std::vector<std::int64_t>& ids = {});

// A report's data set: code words as their report labels, the one-decimal figures of the milk
// reports as numbers, ISO dates as dates, and the summary lines under the table after an empty row.
SheetTable report_sheet(const std::string& report_type, const ReportData& data, const std::string& language);

// The name a save dialog proposes, as for the PDF reports: the parts joined by "_" and the
// format's extension (milk_2024-05-01_2024-06-01.xlsx).
std::string export_file_name(const std::vector<std::string>& parts, SheetFormat format);

// The ISO date of a text shaped YYYY-MM-DD that is a real date; nothing otherwise.
std::optional<std::string> real_iso_date(const std::string& text);

}  // namespace korvella
