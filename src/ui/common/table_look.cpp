#include "ui/common/table_look.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <algorithm>

namespace korvella {
namespace {

// Rows measured when a column is sized: enough to see the usual widths, few enough for 100,000 rows.
constexpr int kMeasuredRows = 300;

// Shows a cell's whole text as a tooltip when the column cuts it.
class CutTextDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        if (index.data(Qt::ToolTipRole).isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty() && sizeHint(option, index).width() > option.rect.width()) {
            QToolTip::showText(event->globalPos(), text, view, option.rect);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
};

}  // namespace

QVariant date_sort_key(const QString& shown) {
    static const QRegularExpression date(
        QStringLiteral(R"(^(\d{2})\.(\d{2})\.(\d{4})(?: (\d{2}:\d{2})(?::\d{2})?)?$)"));
    const QRegularExpressionMatch m = date.match(shown);
    if (!m.hasMatch()) return {};
    QString key = m.captured(3) + QLatin1Char('-') + m.captured(2) + QLatin1Char('-') + m.captured(1);
    if (m.hasCaptured(4)) key += QLatin1Char(' ') + m.captured(4);
    return key;
}

bool cell_less(const QVariant& left_key, const QString& left_text, const QVariant& right_key,
               const QString& right_text) {
    if (left_key.isValid() != right_key.isValid()) return !left_key.isValid();
    if (left_key.isValid()) return left_key.toString() < right_key.toString();
    return left_text < right_text;
}

void apply_table_look(QTableView* view) {
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->verticalHeader()->hide();
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* header = view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setResizeContentsPrecision(kMeasuredRows);
    header->setTextElideMode(Qt::ElideNone);
    if (!dynamic_cast<CutTextDelegate*>(view->itemDelegate()))
        view->setItemDelegate(new CutTextDelegate(view));
}

void fit_columns(QTableView* view, std::span<const int> minimum_widths) {
    QHeaderView* header = view->horizontalHeader();
    const int columns = view->model() ? view->model()->columnCount() : 0;
    for (int c = 0; c < columns; ++c) {
        if (header->sectionResizeMode(c) != QHeaderView::Interactive) continue;
        const int contents =
            std::min(static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(c), MAX_COLUMN_WIDTH);
        const int minimum =
            c < static_cast<int>(minimum_widths.size()) ? minimum_widths[static_cast<std::size_t>(c)] : 0;
        header->resizeSection(c, std::max({contents, header->sectionSizeHint(c), minimum}));
    }
}

}  // namespace korvella
