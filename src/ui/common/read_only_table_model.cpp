/*
 * Holds the header texts of a table model and derives the column count from them, leaving rows and
 * cell data to subclasses. Headers are stored as given and pass through `shown_text` on each read.
 */
#include "ui/common/read_only_table_model.h"

#include <utility>

#include "ui/common/widget_helpers.h"

namespace korvella {

ReadOnlyTableModel::ReadOnlyTableModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

int ReadOnlyTableModel::columnCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has no columns.
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant ReadOnlyTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return shown_text(headers_[section]);
}

bool ReadOnlyTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                       int role) {
    // Only the edit role is stored; other roles, vertical headers and sections out of range are
    // refused with false.
    if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= headers_.size())
        return false;
    headers_[section] = value.toString();
    // Views learn of the new text only through this signal, and fitted columns widen on it.
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags ReadOnlyTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

}  // namespace korvella
