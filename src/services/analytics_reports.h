#pragma once

#include <string>

#include "data/database.h"
#include "services/reporting.h"

namespace korvella {

// The report data sets made from the herd analytics, in Russian with raw values like the others.
// "Лактации": every lactation that ran at some time in the period.
ReportData lactations_report(const Database& db, const std::string& start, const std::string& end);
// "Показатели воспроизводства": one row per month of the period, the whole period in the summary.
ReportData fertility_report(const Database& db, const std::string& start, const std::string& end);
// "Кандидаты на выбраковку": the cows as of today, whatever the period.
ReportData culling_report(const Database& db);

}  // namespace korvella
