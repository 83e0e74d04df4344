/*
 * Compares the cell sizes a wrapping delegate reports with those of the delegate it wraps, during
 * a measure() pass and after it. The fixture holds one model and one style option, and sizes()
 * asks whichever delegate it is given about every cell, so the wrapped delegate supplies the
 * expected values. Switching the font between passes shows whether sizes from one pass leak into
 * later calls.
 */
#include <gtest/gtest.h>

#include <QPixmap>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTableView>
#include <vector>

#include "ui/common/measure_once_delegate.h"

namespace korvella {
namespace {

QIcon square(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

class MeasureOnceDelegateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Repeated texts, a longer one, the same short text with and without a picture, two columns.
        const QString texts[] = {"короткий", "короткий", "гораздо более длинный текст", "к", "к"};
        for (const QString& text : texts) {
            QList<QStandardItem*> row{new QStandardItem(text), new QStandardItem(text + text)};
            model.appendRow(row);
        }
        model.item(3, 0)->setIcon(square(16));
        view.setModel(&model);
        view.setItemDelegate(&once);
        option.initFrom(&view);
        option.decorationSize = QSize(16, 16);
        option.features = QStyleOptionViewItem::HasDisplay;
    }
    QStyleOptionViewItem with_font(int pixels) const {
        QStyleOptionViewItem o = option;
        o.font.setPixelSize(pixels);
        return o;
    }
    // Goes row by row, so with two columns the cell (r, c) lands at index 2 * r + c: index 6 is
    // (3, 0), the short text with the icon, and 8 is (4, 0), the same text without it.
    std::vector<QSize> sizes(const QAbstractItemDelegate& delegate, const QStyleOptionViewItem& o) const {
        std::vector<QSize> out;
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                out.push_back(delegate.sizeHint(o, model.index(r, c)));
        return out;
    }

    QStandardItemModel model;
    QTableView view;
    QStyledItemDelegate inner;
    // Takes the address of inner, so inner has to stay declared before it.
    MeasureOnceDelegate once{&inner, nullptr};
    QStyleOptionViewItem option;
};

TEST_F(MeasureOnceDelegateTest, MeasuresEachCellAsTheWrappedDelegate) {
    const std::vector<QSize> expected = sizes(inner, option);
    // The picture and the column count: the short text with its icon is wider than without.
    ASSERT_GT(expected[6].width(), expected[8].width());
    ASSERT_NE(expected[0], expected[1]);
    std::vector<QSize> measured;
    once.measure([&] { measured = sizes(once, option); });
    EXPECT_EQ(measured, expected);
    EXPECT_EQ(sizes(once, option), expected);
}

TEST_F(MeasureOnceDelegateTest, ForgetsTheSizesAfterTheFit) {
    once.measure([&] { sizes(once, with_font(10)); });
    // The two fonts must give different sizes, or a size kept from the 10 pixel pass would go
    // unnoticed at 30 pixels.
    const std::vector<QSize> larger = sizes(inner, with_font(30));
    ASSERT_NE(larger, sizes(inner, with_font(10)));
    EXPECT_EQ(sizes(once, with_font(30)), larger);
    std::vector<QSize> measured;
    once.measure([&] { measured = sizes(once, with_font(30)); });
    EXPECT_EQ(measured, larger);
}

TEST_F(MeasureOnceDelegateTest, ForgetsEvenWhenTheFitFails) {
    // The exception has to come out of measure() unchanged, and the sizes gathered before the
    // throw must be dropped as well.
    EXPECT_THROW(once.measure([&] {
        sizes(once, with_font(10));
        throw std::runtime_error("fit failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(sizes(once, with_font(30)), sizes(inner, with_font(30)));
}

}  // namespace
}  // namespace korvella
