#pragma once

#include <QString>

#include "services/spreadsheet.h"

class QAbstractItemModel;
class QWidget;

namespace korvella {

// A shown table as a sheet: the headers and texts as the user sees them, texts dd.mm.yyyy as dates,
// numbers as numbers (cells that hold a number, and texts with a decimal part such as litres);
// tags and other whole-number texts stay texts, so that "007" keeps its zeros.
SheetTable sheet_from_model(const QAbstractItemModel& model, const QString& title);

// Asks where to save (XLSX or CSV, the name proposed in the reports folder), writes the file
// atomically and tells the user where it went or why it did not.
void export_sheet(QWidget* parent, const SheetTable& table, const QString& proposed_name);

// Gives every table under `root` a context-menu action that exports it. Tables created later get none.
void enable_table_export(QWidget* root);

}  // namespace korvella
