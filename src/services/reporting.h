#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config.h"
#include "data/database.h"
#include "data/value.h"

namespace korvella {

// Report type key -> Russian title, in the order the reports page lists them.
extern const std::vector<std::pair<std::string, std::string>> REPORT_TYPES;
// The Russian title of a report type; nullptr for an unknown key.
const std::string* report_title(std::string_view report_type);

namespace reporting {
// Code word -> the Russian label a report prints. The reports keep their own wording
// ("calving" is the expected calving here), so this is not the interface's label table.
extern const std::vector<std::pair<std::string, std::string>> CODE_LABELS;
// The label of a code word; nullptr for any other text.
const std::string* code_label(std::string_view code);
// The label of a code word, or the text itself.
std::string label_or_text(const std::string& text);
// A number as a report cell shows it: exactly one decimal, rounded to nearest.
std::string one_decimal(double value);
}  // namespace reporting

// One report as a table, in Russian with raw stored values.
struct ReportData {
    std::string title;
    std::vector<std::string> headers;
    std::vector<std::vector<Value>> rows;
    std::vector<std::string> summary;
    // Columns whose texts the report writes itself (block titles, yes and no, reasons): shown in the
    // reader's language. Every other cell is the farm's own data and is shown as stored, except a
    // whole code word, which becomes its label.
    std::set<std::size_t> word_columns;
};

// "-" for null or empty, dd.mm.yyyy for a text shaped like an ISO date, otherwise the value as text.
std::string display_value(const Value& value);
// display_value, then the report label when the whole text is a known code word.
std::string human_value(const Value& value);
// The program's own word a cell's text stands for, in `language`: a whole code word's label, or
// any text of a word column. Nothing for the farm's own data, which is shown as stored.
std::optional<std::string> report_word(const ReportData& data, std::size_t column, const std::string& text,
                                       const std::string& language);

inline constexpr const char* UNKNOWN_REPORT_MESSAGE = "Неизвестный тип отчёта";
inline constexpr const char* BAD_PERIOD_MESSAGE = "Период отчёта задан некорректно";

class ReportService {
  public:
    ReportService(const Database& db, const FarmConfig& config);

    // The data set of a report over [start, end] (ISO dates, both inclusive). A reversed period
    // matches nothing. Throws std::invalid_argument for an unknown type, before reading anything.
    ReportData data(const std::string& report_type, const std::string& start, const std::string& end) const;

    // Writes the report as a PDF, translated into the farm's language, and returns its path. Without
    // `output` the file goes to the reports folder under a name made of the type, the period and the
    // time. Throws std::invalid_argument for a bad period or type (nothing written) and
    // std::runtime_error when the file cannot be written (no partial file left).
    std::filesystem::path generate(const std::string& report_type, const std::string& start,
                                   const std::string& end, const std::string& signature = {},
                                   const std::optional<std::filesystem::path>& output = std::nullopt) const;

    // "KorvellaFont" or "Helvetica", chosen when the service was built.
    const std::string& font_name() const { return font_name_; }

  private:
    const Database& db_;
    const FarmConfig& config_;
    std::string font_name_;
};

// A copy of the data set in `language`: title, headers, summary and every cell after human_value.
ReportData translated_report(const ReportData& data, const std::string& language);

}  // namespace korvella
