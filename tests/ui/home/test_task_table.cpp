/*
 * Tests the home page's task table on its own, without a database: task() makes reminders,
 * show_tasks puts them into the view, and the checks read the cells through the view's model. Each
 * call to show_tasks replaces the whole list. Column widths are compared with text measured in the
 * view's own font, so the checks do not depend on the platform's font.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "ui/common/runtime_translate.h"
#include "ui/home/task_table.h"

namespace korvella {
namespace {

Reminder task(const char* type, std::string tag, std::optional<std::int64_t> animal = 1) {
    return {type, animal, std::move(tag), "2024-06-15", false};
}

class TaskTableTest : public ::testing::Test {
  protected:
    void SetUp() override { set_runtime_language("ru"); }
    void TearDown() override { set_runtime_language("uz_cyrl"); }

    // Created with the fixture object, before SetUp switches the language, so Russian has to be
    // picked up when tasks are shown or read. The fixture owns the view.
    std::unique_ptr<QTableView> table_{task_table()};
    QAbstractItemModel* cells() { return table_->model(); }
    int text_width(const QString& text) { return table_->fontMetrics().horizontalAdvance(text); }
};

TEST_F(TaskTableTest, ColumnsAreSizedToTheWidestCellsFarDownTheListAndEveryRowStays) {
    // Sizing the columns looks at the longest texts only: these stand far below the first rows.
    std::vector<Reminder> tasks;
    for (int i = 0; i < 400; ++i) tasks.push_back(task("vet_control", "T-" + std::to_string(i)));
    tasks.push_back(task("milk_withdrawal", "Очень-длинная-бирка-коровы-77"));
    tasks.push_back(task("vaccination", "Ящур", std::nullopt));
    show_tasks(table_.get(), tasks);

    ASSERT_EQ(cells()->rowCount(), 402);
    EXPECT_EQ(cells()->index(0, 1).data().toString(), QStringLiteral("T-0"));
    EXPECT_EQ(cells()->index(400, 0).data().toString(), QStringLiteral("Проверить молоко после лечения"));
    EXPECT_GE(table_->columnWidth(0), text_width(QStringLiteral("Проверить молоко после лечения")));
    EXPECT_GE(table_->columnWidth(1), text_width(QStringLiteral("Очень-длинная-бирка-коровы-77")));
    // Row 401 is the vaccination, which has no animal, while row 400 carries the default id 1 from
    // task(). Rows run from 0 to 401, so 402 is the first index past the end.
    EXPECT_EQ(task_model(table_.get())->animal(401), std::nullopt);
    EXPECT_EQ(task_model(table_.get())->animal(400), 1);
    EXPECT_EQ(task_model(table_.get())->animal(402), std::nullopt);  // past the last row

    // Refilled with fewer rows: nothing of the longer list is left behind.
    show_tasks(table_.get(), {task("dry_off", "C-1")});
    ASSERT_EQ(cells()->rowCount(), 1);
    EXPECT_EQ(cells()->index(0, 0).data().toString(), QStringLiteral("Запуск"));
    show_tasks(table_.get(), {});
    EXPECT_EQ(cells()->rowCount(), 0);
}

TEST_F(TaskTableTest, AnUnknownKindShowsItsCodeAndAnOverdueTaskSaysSo) {
    Reminder late = task("new_kind", "C-2");
    // The date stays 2024-06-15 as in the other tasks, so it is this flag that turns the status to
    // overdue.
    late.overdue = true;
    show_tasks(table_.get(), {late});
    EXPECT_EQ(cells()->index(0, 0).data().toString(), QStringLiteral("new_kind"));
    EXPECT_EQ(cells()->index(0, 2).data().toString(), QStringLiteral("15.06.2024"));
    EXPECT_EQ(cells()->index(0, 3).data().toString(), QStringLiteral("Просрочено"));
}

}  // namespace
}  // namespace korvella
