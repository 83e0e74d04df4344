#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace korvella::testing {

// A minimal workbook's parts: one sheet "Лист1" holding `sheet_data` (the inside of <sheetData>),
// with `extra` XML after it (merged cells) and the given shared strings and styles parts.
std::map<std::string, std::string> workbook_parts(const std::string& sheet_data, const std::string& extra = {},
                                                  const std::string& shared_strings = {},
                                                  const std::string& styles = {});

// The parts packed as a ZIP file (deflated members).
void write_zip(const std::filesystem::path& file, const std::map<std::string, std::string>& parts);

}  // namespace korvella::testing
