/*
 * Checks how selected table cells become tab-separated text and how a copy shortcut delivers that
 * text to the clipboard. The first tests call selected_block_text() directly on a small grid with
 * hand-picked cells. The later ones install shortcuts on a widget tree with enable_table_copy()
 * and look at which tables received one and what triggering it does.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

#include "ui/common/animal_ui.h"
#include "ui/common/table_copy.h"

namespace korvella {
namespace {

// A 4 x 3 table whose cells read "r<row>c<col>", except (3, 0) which has no item.
std::unique_ptr<QTableWidget> grid() {
    auto t = std::make_unique<QTableWidget>(4, 3);
    t->setSelectionMode(QAbstractItemView::MultiSelection);
    t->setSelectionBehavior(QAbstractItemView::SelectItems);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(r == 3 && c == 0))
                t->setItem(r, c, new QTableWidgetItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    return t;
}

// Adds the cell to the selection without clearing earlier ones, so repeated calls build up a
// scattered selection.
void select(QTableWidget& t, int row, int column) {
    t.selectionModel()->select(t.model()->index(row, column), QItemSelectionModel::Select);
}

// Returns null for no shortcut and also for two or more, so a non-null result means exactly one.
QShortcut* copy_shortcut(QTableWidget& t) {
    const auto shortcuts = t.findChildren<QShortcut*>();
    return shortcuts.size() == 1 ? shortcuts.front() : nullptr;
}

TEST(TableCopy, SparseSelectionCopiesTheCrossOfRowsAndColumns) {
    auto t = grid();
    select(*t, 1, 0);
    select(*t, 3, 2);
    // (1, 2) and (3, 0) are inside the block although not selected; (3, 0) has no item.
    EXPECT_EQ(selected_block_text(t.get()), QStringLiteral("r1c0\tr1c2\n\tr3c2"));
}

TEST(TableCopy, RowsAndColumnsComeInAscendingOrderWhateverTheSelectionOrder) {
    auto t = grid();
    // The picks touch rows 2 and 0 and columns 1 and 2. The block is therefore rows 0, 2 by
    // columns 1, 2, and it includes (0, 1), which was never selected.
    select(*t, 2, 1);
    select(*t, 0, 2);
    select(*t, 2, 2);
    EXPECT_EQ(selected_block_text(t.get()), QStringLiteral("r0c1\tr0c2\nr2c1\tr2c2"));
}

TEST(TableCopy, ShortcutPutsTheBlockOnTheClipboard) {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* first = table({"Бирка", "Литры"});
    fill_table(first, {{std::string("7"), 12.0}, {std::string("5"), 3.5}});
    layout->addWidget(first);
    enable_table_copy(&root);
    enable_table_copy(&root);  // a second call must not make the key ambiguous
    ASSERT_NE(copy_shortcut(*first), nullptr);
    EXPECT_EQ(copy_shortcut(*first)->key(), QKeySequence(QKeySequence::Copy));

    first->selectRow(1);
    // A known text on the clipboard proves that the shortcut itself replaced it.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Emitting the signal directly avoids depending on window focus or key delivery.
    emit copy_shortcut(*first)->activated();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("5\t3.5"));

    first->clearSelection();
    emit copy_shortcut(*first)->activated();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("5\t3.5"));  // nothing selected: untouched
}

TEST(TableCopy, TablesCreatedLaterGetNoShortcut) {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* early = new QTableWidget(1, 1);
    layout->addWidget(early);
    enable_table_copy(&root);
    auto* late = new QTableWidget(1, 1);
    layout->addWidget(late);
    EXPECT_NE(copy_shortcut(*early), nullptr);
    EXPECT_TRUE(late->findChildren<QShortcut*>().isEmpty());
}

}  // namespace
}  // namespace korvella
