#pragma once

#include <QByteArray>
#include <QFont>
#include <filesystem>
#include <string>
#include <vector>

#include "core/paths.h"

class QPainter;
class QPdfWriter;

namespace korvella {

inline constexpr const char* REPORT_FONT_NAME = "KorvellaFont";
inline constexpr const char* FALLBACK_FONT_NAME = "Helvetica";
inline constexpr const char* NO_DATA_TEXT = "Нет данных за выбранный период.";
inline constexpr const char* REPORT_AUTHOR = "Korvella 305";

// Everything a report page shows, already translated and formatted.
struct PdfReport {
    std::string font_name = FALLBACK_FONT_NAME;
    std::string page_label = "Страница";
    std::string title;
    std::string farm_name;
    std::string period_line;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> summary;
    std::string signature_line;
    std::string generated_line;
};

// The font files tried for reports, in order: Arial and Segoe UI of the Windows fonts folder
// (WINDIR, default C:/Windows), then DejaVu Sans and Liberation Sans.
std::vector<std::filesystem::path> font_candidates(const EnvLookup& env = process_env);

// Registers the first candidate file that loads and returns "KorvellaFont"; "Helvetica" when none
// does (the PDF then embeds the system's substitute, which still has Cyrillic). Needs a
// QGuiApplication.
std::string register_font();
std::string register_font(const std::vector<std::filesystem::path>& candidates);

// The font of a report font name at a size in points.
QFont report_font(const std::string& font_name, double point_size);

// The whole document: A4, landscape above six columns, the table's header row on every page and
// "label N/M" at the foot of each page.
QByteArray render_report_pdf(const PdfReport& report);

// Renders and writes the file in one step: a failed write throws std::runtime_error with a readable
// message and leaves no partial file.
void write_report_pdf(const PdfReport& report, const std::filesystem::path& target);

// The page surface: knows the page count before the first page is painted, so every page gets its
// footer as soon as it is finished.
class NumberedCanvas {
  public:
    NumberedCanvas(QPdfWriter& writer, QPainter& painter, int total_pages,
                   const std::string& font_name = FALLBACK_FONT_NAME,
                   const std::string& page_label = "Страница");

    // Starts the next page (the first one is open already).
    void next_page();
    // Draws "label N/M" centred, 8 mm above the bottom edge; leaves the painter's state as it was.
    void draw_footer();

  private:
    QPdfWriter& writer_;
    QPainter& painter_;
    int total_;
    int number_ = 1;
    QFont font_;
    QString label_;
};

}  // namespace korvella
