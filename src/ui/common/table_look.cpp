#include "ui/common/table_look.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QHelpEvent>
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
    // Headers are translated when their window is shown, after the columns were fitted: a longer
    // header widens its column then.
    if (QAbstractItemModel* model = view->model())
        QObject::connect(model, &QAbstractItemModel::headerDataChanged, header,
                         [header](Qt::Orientation orientation, int first, int last) {
                             if (orientation != Qt::Horizontal) return;
                             for (int c = first; c <= last && c < header->count(); ++c)
                                 if (header->sectionSize(c) < header->sectionSizeHint(c))
                                     header->resizeSection(c, header->sectionSizeHint(c));
                         });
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
