/*
 * Turns what a table view displays into a sheet and saves it where the user chooses.
 * enable_table_export puts a menu action on the views; when triggered, it builds the sheet from
 * the view's model through sheet_from_model and passes it to export_sheet, which asks for a path,
 * writes the file and reports the outcome. Cells are typed by their content, so dates and decimals
 * arrive in the file as values.
 */
#include "ui/import/table_export_ui.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDate>
#include <QRegularExpression>
#include <QTableView>

#include "core/clock.h"
#include "core/folders.h"
#include "core/paths.h"
#include "services/table_export.h"
#include "ui/common/dialogs.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

namespace {

constexpr const char* kExportEnabled = "korvella_table_export";

// Numeric variants become numbers directly, the rest is judged by its trimmed text: "03.04.2024"
// becomes the date 2024-04-03, "12,5" the number 12.5, while "15" has no decimal part and stays
// text. Null, invalid and blank values give an empty cell.
SheetCell shown_cell(const QVariant& value) {
    static const QRegularExpression decimal(QStringLiteral("^-?\\d+[.,]\\d+$"));
    if (!value.isValid() || value.isNull()) return {};
    const auto type = value.metaType().id();
    if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double ||
        type == QMetaType::UInt || type == QMetaType::ULongLong)
        return SheetCell::of_number(value.toDouble());
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return {};
    const QDate date = QDate::fromString(text, u"dd.MM.yyyy");
    if (date.isValid()) return SheetCell::of_date(date.toString(u"yyyy-MM-dd").toStdString());
    if (decimal.match(text).hasMatch())
        return SheetCell::of_number(QString(text).replace(u',', u'.').toDouble());
    // Trimming serves recognition only; plain text is written with its spaces.
    return SheetCell::of_text(value.toString().toStdString());
}

QString file_name_for(const QString& base) {
    return QString::fromStdString(
        export_file_name({base.toStdString(), clock::today_iso()}, SheetFormat::xlsx));
}

void attach(QTableView* table) {
    // The property marks a view that already has the action, so enabling the export twice on the
    // same tree doesn't add a second menu entry.
    if (table->property(kExportEnabled).toBool()) return;
    table->setProperty(kExportEnabled, true);
    auto* action = new QAction(shown_text(QStringLiteral("Экспорт таблицы…")), table);
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    table->addAction(action);
    // The view is the context object, so the connection ends with it. The model is looked up on
    // each click, which allows for one set or replaced later.
    QObject::connect(action, &QAction::triggered, table, [table] {
        if (!table->model()) return;
        const QWidget* page = table->window();
        export_sheet(table, sheet_from_model(*table->model(), page ? page->windowTitle() : QString()),
                     file_name_for(QStringLiteral("table")));
    });
}

}  // namespace

// Reads the model and not the view, so columns hidden in the view are exported too, and rows
// follow the model's order.
SheetTable sheet_from_model(const QAbstractItemModel& model, const QString& title) {
    SheetTable t;
    t.title = title.toStdString();
    for (int c = 0; c < model.columnCount(); ++c)
        t.headers.push_back(model.headerData(c, Qt::Horizontal).toString().toStdString());
    for (int r = 0; r < model.rowCount(); ++r) {
        SheetRow row;
        for (int c = 0; c < model.columnCount(); ++c)
            row.cells.push_back(shown_cell(model.index(r, c).data()));
        t.rows.push_back(std::move(row));
    }
    return t;
}

void export_sheet(QWidget* parent, const SheetTable& table, const QString& proposed_name) {
    const QString title = QStringLiteral("Экспорт");
    QString chosen = dialogs::file_name(
        {parent, true, title,
         QString::fromStdU16String((reports_dir() / proposed_name.toStdU16String()).u16string()),
         QStringLiteral("Книга Excel (*.xlsx);;Файл CSV (*.csv)")});
    if (chosen.isEmpty()) return;
    std::filesystem::path target(chosen.toStdU16String());
    // The ending is appended, not replaced: "herd" becomes "herd.xlsx". After this line
    // sheet_format has a value for the path, which the dereference below needs.
    if (!sheet_format(target)) target += ".xlsx";
    try {
        ensure_folder(target.parent_path());
        write_sheet(table, *sheet_format(target), target);
    } catch (const std::exception& e) {
        dialogs::critical(parent, title, shown_text(qt_text(e.what())));
        return;
    }
    dialogs::information(parent, title,
                         shown_text(QStringLiteral("Файл сохранён:")) + QLatin1Char('\n') +
                             QString::fromStdU16String(target.u16string()));
}

void enable_table_export(QWidget* root) {
    if (!root) return;
    // findChildren doesn't include the object it is called on, so a root that is itself a table is
    // handled separately.
    if (auto* self = qobject_cast<QTableView*>(root)) attach(self);
    for (QTableView* table : root->findChildren<QTableView*>()) attach(table);
}

}  // namespace korvella
