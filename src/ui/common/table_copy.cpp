/*
 * Adds a Copy shortcut to table views and turns their selection into tab-separated text. The
 * shortcut belongs to its table and builds the text at the moment it is pressed, so it follows the
 * current selection and model.
 */
#include "ui/common/table_copy.h"

#include <QAbstractItemModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QShortcut>
#include <QTableView>
#include <set>

namespace korvella {

namespace {

// Marks a table that already has the shortcut: a second one would make the key ambiguous.
constexpr const char* kCopyEnabled = "korvella_table_copy";

void attach(QTableView* table) {
    if (table->property(kCopyEnabled).toBool()) return;
    table->setProperty(kCopyEnabled, true);
    auto* shortcut = new QShortcut(QKeySequence::Copy, table);
    QObject::connect(shortcut, &QShortcut::activated, table, [table] {
        // Without a selection the clipboard keeps what it held, instead of being overwritten with
        // an empty text.
        if (!table->selectionModel() || !table->selectionModel()->hasSelection()) return;
        QGuiApplication::clipboard()->setText(selected_block_text(table));
    });
}

}  // namespace

void enable_table_copy(QWidget* root) {
    if (!root) return;
    // findChildren returns descendants only, so the root needs its own check.
    if (auto* self = qobject_cast<QTableView*>(root)) attach(self);
    for (QTableView* table : root->findChildren<QTableView*>()) attach(table);
}

QString selected_block_text(const QTableView* table) {
    const QItemSelectionModel* selection = table->selectionModel();
    if (!selection) return {};
    // Sets drop duplicates and sort by index, so the order of clicking does not matter. Selecting
    // cells (2,1) and (0,0) gives rows {0,2} and columns {0,1}: two lines of two cells, including
    // the two that were not selected themselves.
    std::set<int> rows;
    std::set<int> columns;
    for (const QModelIndex& index : selection->selectedIndexes()) {
        rows.insert(index.row());
        columns.insert(index.column());
    }
    QStringList lines;
    for (int row : rows) {
        QStringList cells;
        for (int column : columns) {
            cells << table->model()->index(row, column).data().toString();
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace korvella
