#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "ui/common/read_only_table_model.h"

class QTableView;

namespace korvella {

// One shown reminder: its due day, whether it is overdue, and the texts of its columns (due date,
// state, kind, tag, category, details), already in the interface language where they are the
// program's words.
struct ReminderRow {
    std::int64_t due_day = 0;  // Julian day
    bool overdue = false;
    std::array<QString, 6> cells;
};

// The reproduction reminders, read-only. The due date column sorts by the day, the others by text;
// sorting is stable, and back on the due date ascending the rows stand as they were given. Overdue
// rows are tinted. Headers are translated into the interface language.
class RemindersModel : public ReadOnlyTableModel {
  public:
    RemindersModel(QStringList headers, QObject* parent);

    void set_rows(std::vector<ReminderRow> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

  private:
    const ReminderRow& shown_row(int row) const;
    void sort_rows();

    std::vector<ReminderRow> rows_;
    std::vector<std::int32_t> order_;  // shown row -> given row
    int sort_column_ = 0;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

// The reminders table over its own model, in the shared table look, nearest due date first.
QTableView* reminders_view(const QStringList& headers);

}  // namespace korvella
