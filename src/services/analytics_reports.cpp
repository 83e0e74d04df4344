/*
 * Turns herd analytics figures into three printable tables: lactations of a period, fertility by
 * month, and culling candidates. Each report function builds a ReportData in the same order:
 * headers, then one row per item obtained from HerdAnalytics, then summary lines. The helpers
 * above them format single cells and rows, so a row helper and the header list of its report have
 * to agree in column order. The functions keep no state between calls.
 */
#include "services/analytics_reports.h"

#include <cstdio>

#include "services/herd_analytics.h"

namespace korvella {

namespace {

using namespace analytics;

// Tests presence, not size: a stored 0.0 is still formatted as a figure, and only a missing value
// gives an empty cell.
Value decimal_or_empty(const std::optional<double>& value) {
    return value ? Value(reporting::one_decimal(*value)) : Value(std::string());
}

// The status of a lactation's yield; the reason when it was not computed.
std::string status_cell(const Lactation& l) {
    return l.status == YieldStatus::not_computed ? reason_text(l.reason) : status_text(l.status);
}

// The order matches the headers in lactations_report; moving a cell here means moving its heading
// there. A lactation without an end date gets an empty text, one without a peak day a null value.
std::vector<Value> lactation_row(const Lactation& l) {
    return {l.tag,
            std::int64_t{l.number},
            l.calving_date,
            l.end_date.value_or(""),
            std::string(end_text(l.end)),
            std::int64_t{l.dim},
            decimal_or_empty(l.yield),
            decimal_or_empty(l.projected_305),
            decimal_or_empty(l.peak_yield),
            l.peak_dim ? Value(std::int64_t{*l.peak_dim}) : Value(nullptr),
            status_cell(l)};
}

// "06.2024" for the month a period of figures lies in.
std::string month_cell(const std::string& iso_start) { return iso_start.substr(5, 2) + "." + iso_start.substr(0, 4); }

// Cells follow the headers in fertility_report. Each count stands beside the figure it supports,
// except that the days_open count comes after services per conception, under "Стельностей".
std::vector<Value> fertility_row(const FertilityFigures& f) {
    return {month_cell(f.start),
            decimal_or_empty(f.calving_interval_days.value),
            std::int64_t{f.calving_interval_days.count},
            decimal_or_empty(f.days_open.value),
            decimal_or_empty(f.services_per_conception.value),
            std::int64_t{f.days_open.count},
            decimal_or_empty(f.first_service_conception.percent()),
            std::int64_t{f.first_service_conception.known},
            decimal_or_empty(f.age_at_first_calving_months.value),
            std::int64_t{f.age_at_first_calving_months.count}};
}

// "Межотельный период: 393.3 дн. (отёлов: 3)"; a figure without events reads "-".
std::string figure_line(const char* name, const std::optional<double>& value, const char* unit,
                        const char* counted, int count) {
    // The unit brings its own leading space and is added only to a real value, so a missing figure
    // with count 0 ends in ": - (отёлов: 0)".
    const std::string shown = value ? reporting::one_decimal(*value) + unit : std::string("-");
    return std::string(name) + ": " + shown + " (" + counted + ": " + std::to_string(count) + ")";
}

// Only low_yield is shown in litres with a decimal. Other causes drop the fraction without
// rounding, so 412.9 would read "412".
std::string cause_text(const CullingCause& cause) {
    const std::string value = cause.reason == CullingReason::low_yield
                                  ? reporting::one_decimal(cause.value) + " л"
                                  : std::to_string(static_cast<long long>(cause.value));
    return std::string(culling_text(cause.reason)) + ": " + value;
}

}  // namespace

ReportData lactations_report(const Database& db, const std::string& start, const std::string& end) {
    ReportData d;
    d.headers = {"Бирка",   "Лактация", "Дата отёла", "Окончание", "Причина окончания", "Дней в лактации",
                 "Удой, л", "Прогноз за 305 дней, л", "Пик, л", "День пика", "Статус"};
    // Year-first dates compare correctly as text. A reversed period skips the query and yields the
    // headers, no rows and "Лактаций: 0".
    if (start <= end)
        for (const Lactation& l : HerdAnalytics(db).lactations_in(start, end)) d.rows.push_back(lactation_row(l));
    d.summary = {"Лактаций: " + std::to_string(d.rows.size())};
    return d;
}

ReportData fertility_report(const Database& db, const std::string& start, const std::string& end) {
    ReportData d;
    d.headers = {"Месяц",
                 "Межотельный период, дн.",
                 "Отёлов",
                 "Сервис-период, дн.",
                 "Осеменений на стельность",
                 "Стельностей",
                 "Оплодотворяемость от первого осеменения, %",
                 "Первых осеменений",
                 "Возраст первого отёла, мес.",
                 "Первотёлок"};
    const FertilityReport r = HerdAnalytics(db).fertility(start, end);
    for (const FertilityFigures& month : r.months) d.rows.push_back(fertility_row(month));
    // The overall figures come ready from the analytics; averaging the monthly rows would give
    // months with few events too much weight.
    const FertilityFigures& f = r.overall;
    d.summary = {
        figure_line("Межотельный период", f.calving_interval_days.value, " дн.", "отёлов",
                    f.calving_interval_days.count),
        figure_line("Сервис-период", f.days_open.value, " дн.", "стельностей", f.days_open.count),
        figure_line("Осеменений на стельность", f.services_per_conception.value, "", "стельностей",
                    f.services_per_conception.count),
        figure_line("Оплодотворяемость от первого осеменения", f.first_service_conception.percent(), " %",
                    "первых осеменений", f.first_service_conception.known),
        figure_line("Возраст первого отёла", f.age_at_first_calving_months.value, " мес.", "первотёлок",
                    f.age_at_first_calving_months.count),
    };
    return d;
}

ReportData culling_report(const Database& db) {
    ReportData d;
    d.headers = {"Бирка", "Группа", "Лактация", "Причины"};
    for (const CullingCandidate& c : HerdAnalytics(db).culling_candidates()) {
        std::string causes;
        // The separator goes before every cause but the first, so two causes read "a; b".
        for (const CullingCause& cause : c.causes) causes += (causes.empty() ? "" : "; ") + cause_text(cause);
        d.rows.push_back({c.tag, c.group_name,
                          c.lactation_number > 0 ? Value(std::int64_t{c.lactation_number}) : Value(nullptr),
                          causes});
    }
    // Must follow the loop, since the row count is the number of animals.
    d.summary = {"Животных: " + std::to_string(d.rows.size())};
    return d;
}

}  // namespace korvella
