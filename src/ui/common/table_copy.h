#pragma once

#include <QString>

class QTableView;
class QWidget;

namespace korvella {

// Gives every table under `root` (and `root` itself, if it is one) a Copy shortcut that puts the
// selected block on the clipboard. Tables created later get none.
void enable_table_copy(QWidget* root);

// The block the shortcut copies: every selected row crossed with every selected column, cells
// joined by tabs, rows by line feeds. Empty when nothing is selected.
QString selected_block_text(const QTableView* table);

}  // namespace korvella
