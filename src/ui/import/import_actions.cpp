/*
 * Connects the pages to the import wizard and to the export of sheets. An import hands its job to
 * the wizard and tells the caller whether anything was written. An export first builds a
 * SheetTable and then passes it to export_sheet() with a proposed file name.
 */
#include "ui/import/import_actions.h"

#include <QAbstractItemModel>

#include "core/clock.h"
#include "services/table_export.h"
#include "ui/common/dialogs.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/widget_helpers.h"
#include "ui/import/import_wizard.h"
#include "ui/import/table_export_ui.h"

namespace korvella {

namespace {

bool run_import(QWidget* parent, std::unique_ptr<ImportJob> job, const QString& title) {
    ImportWizard wizard(std::move(job), title, parent);
    translate_widget(&wizard, runtime_language());
    // A wizard accepted with no row written counts as false too, so a caller can reload its data
    // on true alone.
    return dialogs::run(wizard) == QDialog::Accepted && wizard.written() > 0;
}

QString proposed(const std::vector<std::string>& parts) {
    return QString::fromStdString(export_file_name(parts, SheetFormat::xlsx));
}

}  // namespace

bool run_herd_import(QWidget* parent, const Database& db) {
    return run_import(parent, herd_import_job(db), QStringLiteral("Импорт стада"));
}

bool run_milk_import(QWidget* parent, const Database& db) {
    return run_import(parent, milk_import_job(db), QStringLiteral("Импорт контрольных доений"));
}

void export_herd(QWidget* parent, const Database& db, const QAbstractItemModel& shown) {
    std::vector<std::int64_t> ids;
    // A row without an id is passed over, so a list made only of such rows counts as empty.
    for (int r = 0; r < shown.rowCount(); ++r)
        if (const QVariant id = shown.index(r, 0).data(Qt::UserRole); id.isValid()) ids.push_back(id.toLongLong());
    if (ids.empty()) {
        dialogs::information(parent, QStringLiteral("Экспорт"), shown_text(QStringLiteral("Таблица пуста")));
        return;
    }
    // Declared outside the lambda that fills it, as it is needed after save_or_report() has
    // returned. A false result from there ends the export before export_sheet() is reached.
    SheetTable sheet;
    if (!save_or_report(parent, QStringLiteral("Экспорт"), [&] { sheet = herd_sheet(db, runtime_language(), ids); }))
        return;
    export_sheet(parent, sheet, proposed({"herd", clock::today_iso()}));
}

void export_report(QWidget* parent, const ReportService& service, const QString& report_type, const QString& start,
                   const QString& end) {
    SheetTable sheet;
    const std::string key = report_type.toStdString();
    if (!save_or_report(parent, QStringLiteral("Отчёт"), [&] {
            sheet = report_sheet(key, service.data(key, start.toStdString(), end.toStdString()), runtime_language());
        }))
        return;
    export_sheet(parent, sheet, proposed({key, start.toStdString(), end.toStdString()}));
}

}  // namespace korvella
