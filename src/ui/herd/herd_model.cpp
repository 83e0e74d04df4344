/*
 * Serves the herd table from rows held in memory, reordering and filtering positions instead of
 * moving the rows. A read fills rows_, sort_rows() orders sorted_, and choose_shown() copies the
 * positions marked in kept_ to shown_, which the view's row numbers index. A new filter repeats
 * only the marking and the copying, while a header click repeats the sort and the copying. Because
 * rows_ stays put between reads, its positions identify animals across a sort.
 */
#include "ui/herd/herd_model.h"

#include <QBrush>
#include <QColor>
#include <algorithm>
#include <numeric>

#include "core/phrase_table.h"
#include "ui/common/mark_icons.h"
#include "ui/common/runtime_translate.h"

namespace korvella {
namespace {

const QColor kFreshBackground(0xdc, 0xfc, 0xe7);

// A row without the figure (shown as "—") comes before every row with one.
bool key_less(const std::optional<qint64>& a, const std::optional<qint64>& b) {
    // With a missing and b = 5 this gives true, and with the two swapped, false. Two missing
    // figures compare equal, as a strict weak ordering needs.
    if (a.has_value() != b.has_value()) return !a.has_value();
    return a && *a < *b;
}

}  // namespace

HerdModel::HerdModel(QStringList headers, QObject* parent) : ReadOnlyTableModel(std::move(headers), parent) {
    // Icons are prepared once because data() is asked for them repeatedly. A problematic animal
    // without withdrawal gets slot 1 * 2 + 0 = 2.
    for (int problematic = 0; problematic < 2; ++problematic)
        for (int withdrawal = 0; withdrawal < 2; ++withdrawal)
            icons_[static_cast<std::size_t>(problematic * 2 + withdrawal)] =
                marks_icon(problematic != 0, withdrawal != 0);
}

void HerdModel::set_rows(std::vector<HerdRow> rows, const Keep& keep, const QString& problematic_tip) {
    beginResetModel();
    rows_ = std::move(rows);
    problematic_tip_ = problematic_tip;
    sorted_.resize(rows_.size());
    // Positions restart in read order, which becomes the order of ties. The column and direction
    // chosen earlier stay in force for the new rows.
    std::iota(sorted_.begin(), sorted_.end(), 0);
    sort_rows();
    kept_.resize(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) kept_[i] = keep(rows_[i]) ? 1 : 0;
    choose_shown();
    endResetModel();
}

void HerdModel::set_filter(const Keep& keep) {
    beginResetModel();
    for (std::size_t i = 0; i < rows_.size(); ++i) kept_[i] = keep(rows_[i]) ? 1 : 0;
    choose_shown();
    endResetModel();
}

// The caller must pass a row from 0 to rowCount() - 1. The reference holds until the next
// set_rows().
const HerdRow& HerdModel::row_at(int shown_row) const {
    return rows_[static_cast<std::size_t>(shown_[static_cast<std::size_t>(shown_row)])];
}

int HerdModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant HerdModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= HERD_COLUMNS) return {};
    const HerdRow& row = row_at(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return row.cells[static_cast<std::size_t>(index.column())];
        case Qt::UserRole:
            // The animal id is available from the first column only.
            return index.column() == 0 ? QVariant::fromValue<qlonglong>(row.animal.id) : QVariant();
        case Qt::ToolTipRole:
            return row.animal.problematic ? QVariant(problematic_tip_) : QVariant();
        case Qt::BackgroundRole:
            return row.fresh ? QVariant(QBrush(kFreshBackground)) : QVariant();
        case Qt::DecorationRole: {
            if (index.column() != HERD_MARKS_COLUMN) return {};
            const QIcon& icon =
                icons_[static_cast<std::size_t>((row.animal.problematic ? 2 : 0) + (row.withdrawal ? 1 : 0))];
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        default:
            return {};
    }
}

void HerdModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= HERD_COLUMNS) return;
    // Must be emitted before the persistent indexes are read, since views may create theirs in
    // response to it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The selection follows its animal, not its place.
    const QModelIndexList before = persistentIndexList();
    // Remembers the rows_ position behind each index, as shown positions are about to change.
    std::vector<std::int32_t> rows_before;
    for (const QModelIndex& index : before)
        rows_before.push_back(shown_[static_cast<std::size_t>(index.row())]);
    sort_column_ = column;
    sort_order_ = order;
    sort_rows();
    choose_shown();
    // Inverts shown_: with shown_ = {4, 1}, place[4] is 0 and place[1] is 1. Sorting leaves kept_
    // alone, so every remembered row is found again and the -1 is not used.
    std::vector<int> place(rows_.size(), -1);
    for (std::size_t shown = 0; shown < shown_.size(); ++shown)
        place[static_cast<std::size_t>(shown_[shown])] = static_cast<int>(shown);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after << index(place[static_cast<std::size_t>(rows_before[static_cast<std::size_t>(i)])],
                       before[i].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void HerdModel::sort_rows() {
    const int column = sort_column_;
    const auto less = [this, column](std::int32_t a, std::int32_t b) {
        const HerdRow& x = rows_[static_cast<std::size_t>(a)];
        const HerdRow& y = rows_[static_cast<std::size_t>(b)];
        if (column == HERD_AGE_COLUMN) return key_less(x.age_key, y.age_key);
        if (column == HERD_LACTATION_COLUMN) return key_less(x.lactation_key, y.lactation_key);
        // Cells compare as text, so "10" comes before "9".
        return x.cells[static_cast<std::size_t>(column)] < y.cells[static_cast<std::size_t>(column)];
    };
    // Descending order swaps the arguments instead of reversing the result, so ties keep their
    // previous order. Rows without a figure then come last.
    if (sort_order_ == Qt::AscendingOrder)
        std::stable_sort(sorted_.begin(), sorted_.end(), less);
    else
        std::stable_sort(sorted_.begin(), sorted_.end(),
                         [&less](std::int32_t a, std::int32_t b) { return less(b, a); });
}

// Needs kept_ to have one entry for each row, so set_rows() resizes it first.
void HerdModel::choose_shown() {
    shown_.clear();
    for (const std::int32_t row : sorted_)
        if (kept_[static_cast<std::size_t>(row)]) shown_.push_back(row);
}

}  // namespace korvella
