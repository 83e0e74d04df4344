// Report data sets on the 5,000-animal farm over five years, the reports page's preview, and the PDF
// of the treatments report drawn by the report writer against the same rows printed from an HTML
// table through QTextDocument (the baseline: the writer must stay well ahead of it).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QComboBox>
#include <QDateEdit>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTextDocument>
#include <memory>
#include <string>

#include "core/config.h"
#include "services/report_pdf.h"
#include "services/reporting.h"
#include "support/bench_farm.h"
#include "ui/reports/reports_page.h"

namespace korvella::bench {
namespace {

// Written as ISO text because it goes both to the report service as a string and through
// QDate::fromString with Qt::ISODate; another format would give an invalid date on the page.
constexpr const char* kFiveYearsBack = "2019-06-16";

// The application object comes first: service() and the reports page reach the farm through here
// before they are constructed, so fonts and widgets find a running application.
GeneratedFarm& farm() {
    ensure_offscreen_application();
    return default_farm();
}

// The fields are filled by position, so a change to the order of FarmConfig's members must be
// followed here.
const FarmConfig& config() {
    static const FarmConfig c{"ru", "Ферма «Рассвет»", "Иванов И. И.", "", "", true};
    return c;
}

// One service for the whole run, built on the first call. BM_Data and treatments_report call it
// ahead of their callers' timed loops, which keeps construction out of those figures.
ReportService& service() {
    static ReportService s(farm().db(), config());
    return s;
}

void BM_Data(benchmark::State& state, const std::string& type) {
    std::size_t rows = 0;
    service();  // the font is registered once, outside the timing
    for (auto _ : state) {
        // The row count is overwritten on each pass, so the counter shows the size of one data
        // set, not a sum over iterations.
        ReportData d = service().data(type, kFiveYearsBack, farm().today());
        rows = d.rows.size();
        benchmark::DoNotOptimize(d);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The page's preview from the click to the text on screen: reminders, and the largest data set.
void BM_PagePreview(benchmark::State& state) {
    ReportsPage page(farm().db(), config());
    // Takes the first combo box found on the page and relies on it holding the report types as
    // item data; a box added ahead of it would be picked instead.
    auto* type = page.findChild<QComboBox*>();
    type->setCurrentIndex(
        type->findData(QString::fromStdString(state.range(0) == 0 ? "reminders" : "reproduction")));
    // The first date edit is taken as the start of the period; the end stays at whatever the page
    // set itself.
    page.findChildren<QDateEdit*>().at(0)->setDate(QDate::fromString(kFiveYearsBack, Qt::ISODate));
    for (auto _ : state) page.show_preview();
    // Read back from the box rather than from the argument: if findData returned -1, nothing is
    // selected and the label comes out empty.
    state.SetLabel(type->currentData().toString().toStdString());
}

// The treatments report with `count` rows: the farm's own treatments, repeated as needed.
PdfReport treatments_report(std::size_t count) {
    // Read once and kept for every row count, so the sizes differ only in how often the same rows
    // repeat.
    static const ReportData source = service().data("treatments", kFiveYearsBack, farm().today());
    PdfReport report;
    report.font_name = service().font_name();
    report.title = source.title;
    report.farm_name = config().farm_name;
    // The dates are literal text and do not follow kFiveYearsBack.
    report.period_line = source.title + ": 16.06.2019 - 15.06.2024";
    report.headers = source.headers;
    // The index wraps round the source: with 400 source rows and a count of 1000, rows 0 to 399 go
    // in twice, then 0 to 199. The source needs at least one row, since its size is the divisor.
    // Cells become text here, before either renderer is timed.
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::string> cells;
        for (const Value& cell : source.rows[i % source.rows.size()]) cells.push_back(human_value(cell));
        report.rows.push_back(std::move(cells));
    }
    report.summary = {"Случаев: " + std::to_string(count)};
    report.signature_line = "Ответственный: Иванов И. И.";
    report.generated_line = "Сформировано: 15.06.2024 12:00";
    return report;
}

// The report is made before the loop, so the time is that of rendering alone. MB is decimal, 1e6
// bytes.
void BM_PdfWriter(benchmark::State& state) {
    const PdfReport report = treatments_report(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) bytes = static_cast<std::size_t>(render_report_pdf(report).size());
    state.counters["rows"] = static_cast<double>(report.rows.size());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Keeps cell text from being read as markup: "a<b" becomes "a&lt;b".
QString escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// The same rows as an HTML table (header row repeated by <thead>) printed to A4 landscape.
QByteArray html_pdf(const PdfReport& report) {
    // The title has no heading of its own because the period line already starts with it. Building
    // this string counts towards the baseline's time.
    QString html = "<h2 align=center>" + escaped(report.farm_name) + "</h2><h2 align=center>" +
                   escaped(report.period_line) +
                   "</h2><table border=1 cellspacing=0 cellpadding=3 width=100%><thead><tr bgcolor=#dbe4f0>";
    for (const auto& h : report.headers) html += "<th>" + escaped(h) + "</th>";
    html += "</tr></thead>";
    for (const auto& row : report.rows) {
        html += "<tr>";
        for (const auto& cell : row) html += "<td>" + escaped(cell) + "</td>";
        html += "</tr>";
    }
    html += "</table>";
    for (const auto& s : report.summary) html += "<p>" + escaped(s) + "</p>";
    html += "<p>" + escaped(report.signature_line) + "</p><p>" + escaped(report.generated_line) + "</p>";

    // The buffer points at these bytes and the writer at the buffer, so they are declared in that
    // order and destroyed in reverse.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Margins are left, top, right, bottom: of 297 by 210 mm they leave 273 by 178 mm.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(12, 15, 12, 17), QPageLayout::Millimeter));
    QTextDocument doc;
    doc.setDefaultFont(report_font(report.font_name, 8.5));
    doc.setHtml(html);
    doc.print(&writer);
    return bytes;
}

// Same report and counters as BM_PdfWriter, so equal row counts compare directly.
void BM_HtmlBaseline(benchmark::State& state) {
    const PdfReport report = treatments_report(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) bytes = static_cast<std::size_t>(html_pdf(report).size());
    state.counters["rows"] = static_cast<double>(report.rows.size());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// The whole call on the farm: data, layout, drawing and the file written beside the farm.
void BM_GenerateTreatments(benchmark::State& state) {
    // The path is the same on each pass, so repetitions write to one file name.
    const std::filesystem::path out = farm().folder() / "treatments.pdf";
    for (auto _ : state) service().generate("treatments", kFiveYearsBack, farm().today(), "", out);
}

}  // namespace

// The second argument names the run, as in BM_Data/milk, and the third is the type passed to the
// service; they are kept alike by hand.
BENCHMARK_CAPTURE(BM_Data, milk, std::string("milk"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Data, milk_control, std::string("milk_control"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Data, reproduction, std::string("reproduction"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Data, inseminations, std::string("inseminations"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Data, pregnancy, std::string("pregnancy"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Data, calvings, std::string("calvings"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Data, dry_offs, std::string("dry_offs"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Data, treatments, std::string("treatments"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Data, vaccinations, std::string("vaccinations"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Data, disposals, std::string("disposals"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Data, archive, std::string("archive"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Data, problematic, std::string("problematic"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Data, reminders, std::string("reminders"))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagePreview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// One iteration per repetition, since a single rendering is long; the three repetitions give the
// library a mean, median and deviation to report.
BENCHMARK(BM_PdfWriter)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
// Stops at 10000 rows; the 30000 case is run for the writer alone.
BENCHMARK(BM_HtmlBaseline)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_GenerateTreatments)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace korvella::bench

// Stands outside the namespace because it defines the program's main.
BENCHMARK_MAIN();
