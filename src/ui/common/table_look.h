#pragma once

#include <QVariant>
#include <Qt>
#include <span>
#include <vector>

class QString;
class QTableView;

namespace korvella {

// The widest a column grows to show its contents; a longer cell is cut and shows its whole text
// as a tooltip. A header is never cut: its column is at least as wide as its text.
inline constexpr int MAX_COLUMN_WIDTH = 280;

// A cell's sort key: a shown date sorts by its ISO form, as dd.mm.yyyy text sorts by the day first.
inline constexpr int SORT_KEY_ROLE = Qt::UserRole + 306;
// "yyyy-MM-dd" (with " HH:mm" when shown) for a cell showing dd.MM.yyyy [HH:mm]; nothing otherwise.
QVariant date_sort_key(const QString& shown);
// Orders two cells as a sorted column does: by their sort keys when both have one, a cell without a
// key (empty, "—") before a dated one, otherwise by text. A total order, so a sort stays sound.
bool cell_less(const QVariant& left_key, const QString& left_text, const QVariant& right_key,
               const QString& right_text);

// What every table of the program shares: read-only whole-row selection, no row numbers, no grey
// space right of the last column, cut cells with their text as a tooltip, one line per row, a
// header that widens its column when its text changes. Called once the view has its model.
void apply_table_look(QTableView* view);

// Sizes every column to its header and its contents (the first few hundred rows), within the
// maximum; the last column takes what is left. Called once a table is filled.
// A column listed in `minimum_widths` never gets narrower than its entry.
// A shown table keeps within its width, so no horizontal scroll bar appears while every header
// still fits: the minimum widths give way first, then the widest columns are cut (their cells show
// a tooltip).
void fit_columns(QTableView* view, std::span<const int> minimum_widths = {});
// The widths that call gives: `wanted`, with every width above a common cap lowered to it (never
// below its floor) when their sum exceeds `available`.
std::vector<int> widths_within(const std::vector<int>& wanted, const std::vector<int>& floors, int available);

}  // namespace korvella
