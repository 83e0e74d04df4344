#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "data/database.h"
#include "ui/common/read_only_table_model.h"

class QTableView;

namespace korvella {

// Today's tasks of the home page, four read-only columns. A big farm has hundreds of them every
// day: the view asks only for the rows it shows, where item widgets made every cell at start-up.
// The program's words are put into the interface language when the rows are set.
class TaskTableModel : public ReadOnlyTableModel {
  public:
    explicit TaskTableModel(QObject* parent);

    void set_tasks(const std::vector<Reminder>& tasks);
    // While on, the model holds only the rows with the longest texts of each column, which is all
    // that sizing the columns needs to see: measuring hundreds of rows (shaping every text) cost
    // more than the rest of the home page.
    void show_longest_only(bool on);
    // The animal of a shown row; nothing for a vaccination plan or a row out of range.
    std::optional<std::int64_t> animal(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // Qt::UserRole of every cell carries the row's animal id (none for a plan).
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    struct Task {
        QString name;  // shared by every task of its kind
        QString tag;
        QString due;
        QString state;
        std::optional<std::int64_t> animal;
    };
    static const QString& text(const Task& task, int column);

    std::vector<Task> tasks_;
    std::vector<Task> hidden_;  // every task while only the widest are shown
};

// The task table over its own TaskTableModel, with the shared table look.
QTableView* task_table();
TaskTableModel* task_model(const QTableView* table);
// Fills the task table and sizes its columns to the widest cells.
void show_tasks(QTableView* table, const std::vector<Reminder>& tasks);

// What the task table shows for a reminder kind; an unknown kind as its code.
QString reminder_task_name(const std::string& type);

}  // namespace korvella
