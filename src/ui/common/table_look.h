#pragma once

#include <span>

class QTableView;

namespace korvella {

// The widest a column grows to show its contents; a longer cell is cut and shows its whole text
// as a tooltip. A header is never cut: its column is at least as wide as its text.
inline constexpr int MAX_COLUMN_WIDTH = 280;

// What every table of the program shares: read-only whole-row selection, no row numbers, no grey
// space right of the last column, cut cells with their text as a tooltip, one line per row, a
// header that widens its column when its text changes. Called once the view has its model.
void apply_table_look(QTableView* view);

// Sizes every column to its header and its contents (the first few hundred rows), within the
// maximum; the last column takes what is left. Called once a table is filled.
// A column listed in `minimum_widths` never gets narrower than its entry.
void fit_columns(QTableView* view, std::span<const int> minimum_widths = {});

}  // namespace korvella
