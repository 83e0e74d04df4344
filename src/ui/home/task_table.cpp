/*
 * Feeds the home page's task table from a model that holds finished display texts. set_tasks()
 * turns reminders into rows once, and data() then only hands out what is stored. show_tasks() runs
 * the steps in the order they need: set the rows, cut them to the longest, size the columns, bring
 * all rows back. While the cut is on, hidden_ holds the full list, and its being non-empty is the
 * only sign of that state.
 */
#include "ui/home/task_table.h"

#include <QHash>
#include <QStringList>
#include <QTableView>
#include <algorithm>
#include <numeric>

#include "ui/common/animal_ui.h"
#include "ui/common/table_look.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

namespace {

const QString HEADERS[] = {QStringLiteral("Событие"), QStringLiteral("Бирка / объект"),
                           QStringLiteral("Срок"), QStringLiteral("Состояние")};
constexpr int COLUMNS = 4;
// The longest texts of a column that are measured when it is sized: the widest text is among the
// longest ones unless its letters are unusually wide or narrow.
constexpr int MEASURED_TEXTS = 5;

}  // namespace

void TaskTableModel::set_tasks(const std::vector<Reminder>& tasks) {
    beginResetModel();
    tasks_.clear();
    // Rows left here would let a later show_longest_only(false) bring back old tasks.
    hidden_.clear();
    tasks_.reserve(tasks.size());
    // A few kinds repeat on every row: each is translated once and its text shared.
    QHash<QString, QString> names;
    const QString overdue = shown_text(QStringLiteral("Просрочено"));
    const QString planned = shown_text(QStringLiteral("Запланировано"));
    for (const Reminder& task : tasks) {
        const QString type = QString::fromStdString(task.type);
        auto name = names.find(type);
        if (name == names.end()) name = names.insert(type, shown_text(reminder_task_name(task.type)));
        // The tag (or a plan's disease) as written.
        tasks_.push_back({*name, QString::fromStdString(task.tag),
                          QString::fromStdString(display_date(task.due_date)),
                          task.overdue ? overdue : planned, task.animal_id});
    }
    endResetModel();
}

void TaskTableModel::show_longest_only(bool on) {
    // Nothing to do when the wanted state holds already. An empty list is not cut either, since
    // hidden_ would stay empty and read as off.
    if (on == !hidden_.empty() || (on && tasks_.empty())) return;
    beginResetModel();
    if (on) {
        hidden_ = std::move(tasks_);
        tasks_.clear();
        std::vector<std::size_t> rows(hidden_.size());
        std::iota(rows.begin(), rows.end(), std::size_t{0});
        std::vector<std::size_t> kept;
        for (int column = 0; column < COLUMNS; ++column) {
            // Only row numbers are sorted, longest text first. The order carries over from the
            // column before, so equally long texts keep it.
            std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
                return text(hidden_[a], column).size() > text(hidden_[b], column).size();
            });
            QStringList longest;
            for (std::size_t i = 0; i < rows.size() && longest.size() < MEASURED_TEXTS; ++i) {
                const QString& cell = text(hidden_[rows[i]], column);
                // A repeated text is measured once. With two states among 500 tasks the last
                // column adds at most two rows, and four columns of five texts never keep more
                // than 20.
                if (longest.contains(cell)) continue;
                longest << cell;
                // The row may already be kept for another column.
                if (std::find(kept.begin(), kept.end(), rows[i]) == kept.end()) kept.push_back(rows[i]);
            }
        }
        // Copied, not moved, so that hidden_ stays complete for the way back.
        for (const std::size_t row : kept) tasks_.push_back(hidden_[row]);
    } else {
        tasks_ = std::move(hidden_);
        // Clearing marks the cut as off; a moved-from vector is not guaranteed to be empty.
        hidden_.clear();
    }
    endResetModel();
}

const QString& TaskTableModel::text(const Task& task, int column) {
    switch (column) {
        case 0:
            return task.name;
        case 1:
            return task.tag;
        case 2:
            return task.due;
        default:
            return task.state;
    }
}

std::optional<std::int64_t> TaskTableModel::animal(int row) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    return tasks_[static_cast<std::size_t>(row)].animal;
}

int TaskTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(tasks_.size());
}

TaskTableModel::TaskTableModel(QObject* parent)
    : ReadOnlyTableModel({std::begin(HEADERS), std::end(HEADERS)}, parent) {}

QVariant TaskTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= COLUMNS) return {};
    const Task& task = tasks_[static_cast<std::size_t>(index.row())];
    if (role == Qt::UserRole) return task.animal ? QVariant::fromValue<qint64>(*task.animal) : QVariant();
    if (role != Qt::DisplayRole) return {};
    return text(task, index.column());
}

QTableView* task_table() {
    auto* table = new QTableView;
    // The table as parent deletes the model with itself; setModel() alone takes no ownership.
    table->setModel(new TaskTableModel(table));
    apply_table_look(table);
    table->setColumnWidth(0, 260);
    table->setColumnWidth(1, 170);
    table->setColumnWidth(2, 120);
    return table;
}

TaskTableModel* task_model(const QTableView* table) {
    // The model class has no Q_OBJECT, so qobject_cast cannot be used here.
    return table ? dynamic_cast<TaskTableModel*>(table->model()) : nullptr;
}

void show_tasks(QTableView* table, const std::vector<Reminder>& tasks) {
    // The table must carry a TaskTableModel, as one from task_table() does.
    TaskTableModel* model = task_model(table);
    model->set_tasks(tasks);
    model->show_longest_only(true);
    fit_columns(table);
    model->show_longest_only(false);
}

QString reminder_task_name(const std::string& type) {
    // Built once, on the first call. The names stay in Russian here; set_tasks() passes them
    // through shown_text().
    static const QHash<QString, QString> names = {
        {QStringLiteral("pregnancy_check"), QStringLiteral("Диагностика стельности")},
        {QStringLiteral("repeat_pregnancy_check"), QStringLiteral("Повторная диагностика")},
        {QStringLiteral("dry_off"), QStringLiteral("Запуск")},
        {QStringLiteral("calving"), QStringLiteral("Ожидаемый отёл")},
        {QStringLiteral("milk_withdrawal"), QStringLiteral("Проверить молоко после лечения")},
        {QStringLiteral("meat_withdrawal"), QStringLiteral("Проверить срок ожидания мяса")},
        {QStringLiteral("vaccination"), QStringLiteral("Провести вакцинацию")},
        {QStringLiteral("ready_insemination"), QStringLiteral("Готова к осеменению")},
        {QStringLiteral("vet_control"), QStringLiteral("Проверить здоровье")},
    };
    const QString code = QString::fromStdString(type);
    return names.value(code, code);
}

}  // namespace korvella
