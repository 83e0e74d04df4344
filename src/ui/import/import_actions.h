#pragma once

// The import and export actions the pages call: each opens its dialog and reports its outcome.

#include <QString>
#include <cstdint>
#include <vector>

#include "data/database.h"
#include "services/reporting.h"

class QAbstractItemModel;
class QWidget;

namespace korvella {

// The import wizard for the herd register / for control milkings; true when rows were written.
bool run_herd_import(QWidget* parent, const Database& db);
bool run_milk_import(QWidget* parent, const Database& db);

// The register of the animals the herd list shows, in its order (their ids in column 0, Qt::UserRole).
void export_herd(QWidget* parent, const Database& db, const QAbstractItemModel& shown);

// A report's data set for the period, as the reports page asks for it.
void export_report(QWidget* parent, const ReportService& service, const QString& report_type, const QString& start,
                   const QString& end);

}  // namespace korvella
