/*
 * Keeps the reminder rows in the order they were given and sorts only a list of row numbers beside
 * them. set_rows and sort both end in sort_rows, which rebuilds that list from the current column
 * and direction, and data reads its cells through it. New rows therefore come up in the sort
 * chosen last. reminders_view joins the model to a table that refits its columns after a model
 * reset.
 */
#include "ui/reproduction/reminders_model.h"

#include <QBrush>
#include <QColor>
#include <QDate>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <numeric>

#include "core/phrase_table.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/table_look.h"

namespace korvella {

RemindersModel::RemindersModel(QStringList headers, QObject* parent)
    : ReadOnlyTableModel(std::move(headers), parent) {}

void RemindersModel::set_rows(std::vector<ReminderRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // sort_rows fills order_ without resizing it, so the sizes must agree first.
    order_.resize(rows_.size());
    sort_rows();
    endResetModel();
}

int RemindersModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

const ReminderRow& RemindersModel::shown_row(int row) const {
    return rows_[static_cast<std::size_t>(order_[static_cast<std::size_t>(row)])];
}

QVariant RemindersModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= static_cast<int>(ReminderRow{}.cells.size())) return {};
    const ReminderRow& row = shown_row(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return row.cells[static_cast<std::size_t>(index.column())];
        case Qt::BackgroundRole: {
            static const QBrush overdue_background(QColor(QStringLiteral("#fff3bf")));
            return row.overdue ? QVariant(overdue_background) : QVariant();
        }
        case SORT_KEY_ROLE:
            return index.column() == 0 ? QVariant(QDate::fromJulianDay(row.due_day).toString(Qt::ISODate))
                                       : QVariant();
        default:
            return {};
    }
}

void RemindersModel::sort(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged();
    sort_column_ = column;
    sort_order_ = order;
    sort_rows();
    emit layoutChanged();
}

void RemindersModel::sort_rows() {
    // Every sort starts from the given order, so equal keys keep it.
    std::iota(order_.begin(), order_.end(), 0);
    const auto sort_by = [this](auto less) {
        // Descending swaps the arguments instead of reversing the result, so ties stay in given
        // order: due days 5, 7, 5 give rows 1, 0, 2 and not 1, 2, 0.
        if (sort_order_ == Qt::AscendingOrder)
            std::stable_sort(order_.begin(), order_.end(), less);
        else
            std::stable_sort(order_.begin(), order_.end(),
                             [&less](std::int32_t a, std::int32_t b) { return less(b, a); });
    };
    const auto given = [this](std::int32_t i) -> const ReminderRow& {
        return rows_[static_cast<std::size_t>(i)];
    };
    if (sort_column_ == 0) {
        sort_by([&given](std::int32_t a, std::int32_t b) { return given(a).due_day < given(b).due_day; });
        return;
    }
    // A column outside the cells, such as Qt's -1 for no sorting, leaves the given order made by
    // iota.
    if (sort_column_ < 0 || sort_column_ >= static_cast<int>(ReminderRow{}.cells.size())) return;
    const auto c = static_cast<std::size_t>(sort_column_);
    sort_by([&given, c](std::int32_t a, std::int32_t b) { return given(a).cells[c] < given(b).cells[c]; });
}

QTableView* reminders_view(const QStringList& headers) {
    auto* view = new QTableView;
    // setModel does not take ownership; the parent argument ties the model's life to the view.
    view->setModel(new RemindersModel(headers, view));
    apply_table_look(view);
    view->setAlternatingRowColors(true);
    // Enabling sorting sorts at once by the header's indicator, so the indicator must already
    // stand on the due date.
    view->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    // The rows come when the page is first shown: the columns follow them.
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, view, [view] { fit_columns(view); });
    return view;
}

}  // namespace korvella
