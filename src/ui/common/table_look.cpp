#include "ui/common/table_look.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <algorithm>
#include <numeric>
#include <vector>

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

// Keeps a table's fitted columns within its width as the width changes: the widths wanted at the
// last fit are measured once and cut again on every resize.
class ColumnFitter : public QObject {
  public:
    explicit ColumnFitter(QTableView* view) : QObject(view), view_(view) {
        setObjectName(QStringLiteral("ColumnFitter"));
        view->viewport()->installEventFilter(this);
    }
    // `wanted` holds the widths asked for, `natural` those of header and contents alone: where the
    // wanted widths do not fit, the columns first give up the room only asked for.
    void set(std::vector<int> columns, std::vector<int> wanted, std::vector<int> natural,
             std::vector<int> floors) {
        columns_ = std::move(columns);
        wanted_ = std::move(wanted);
        natural_ = std::move(natural);
        floors_ = std::move(floors);
        apply();
    }
    // A header's text changed (translated after the fit): its column is at least that wide from now on.
    void header_changed(int first, int last) {
        QHeaderView* header = view_->horizontalHeader();
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (columns_[i] < first || columns_[i] > last) continue;
            const int hint = header->sectionSizeHint(columns_[i]);
            floors_[i] = hint;
            wanted_[i] = std::max(wanted_[i], hint);
            natural_[i] = std::max(natural_[i], hint);
        }
        apply();
    }
    void apply() {
        QHeaderView* header = view_->horizontalHeader();
        const int count = header->count();
        const int available = view_->viewport()->width();
        const bool room = std::accumulate(wanted_.begin(), wanted_.end(), 0L) <= available;
        const std::vector<int> widths = room ? wanted_ : widths_within(natural_, floors_, available);
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i] < count) header->resizeSection(columns_[i], widths[i]);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == view_->viewport()) apply();
        return false;
    }

  private:
    QTableView* view_;
    std::vector<int> columns_, wanted_, natural_, floors_;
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
    // Headers are translated when their window is shown, after the columns were fitted: a longer
    // header widens its column then.
    if (QAbstractItemModel* model = view->model())
        QObject::connect(model, &QAbstractItemModel::headerDataChanged, header,
                         [view, header](Qt::Orientation orientation, int first, int last) {
                             if (orientation != Qt::Horizontal) return;
                             if (auto* fitter = view->findChild<ColumnFitter*>(QStringLiteral("ColumnFitter"),
                                                                               Qt::FindDirectChildrenOnly)) {
                                 fitter->header_changed(first, last);
                                 return;
                             }
                             for (int c = first; c <= last && c < header->count(); ++c)
                                 if (header->sectionSize(c) < header->sectionSizeHint(c))
                                     header->resizeSection(c, header->sectionSizeHint(c));
                         });
}

std::vector<int> widths_within(const std::vector<int>& wanted, const std::vector<int>& floors,
                               int available) {
    auto total = [&](int cap) {
        long sum = 0;
        for (std::size_t c = 0; c < wanted.size(); ++c) sum += std::max(floors[c], std::min(wanted[c], cap));
        return sum;
    };
    const int widest = wanted.empty() ? 0 : *std::max_element(wanted.begin(), wanted.end());
    if (total(widest) <= available) return wanted;
    // The highest common cap that fits: wide columns give up width first, headers are never cut.
    int low = 0;
    int high = widest;
    while (low < high) {
        const int cap = (low + high + 1) / 2;
        if (total(cap) <= available)
            low = cap;
        else
            high = cap - 1;
    }
    std::vector<int> out(wanted.size());
    for (std::size_t c = 0; c < wanted.size(); ++c) out[c] = std::max(floors[c], std::min(wanted[c], low));
    return out;
}

void fit_columns(QTableView* view, std::span<const int> minimum_widths) {
    // A table filled before it is first shown (a hidden tab, a page being built) is measured with
    // the fonts and paddings of the window's style sheet all the same.
    view->ensurePolished();
    QHeaderView* header = view->horizontalHeader();
    const int columns = view->model() ? view->model()->columnCount() : 0;
    std::vector<int> wanted, natural, floors, fitted;
    for (int c = 0; c < columns; ++c) {
        if (header->sectionResizeMode(c) != QHeaderView::Interactive || header->isSectionHidden(c)) continue;
        const int contents =
            std::min(static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(c), MAX_COLUMN_WIDTH);
        const int minimum =
            c < static_cast<int>(minimum_widths.size()) ? minimum_widths[static_cast<std::size_t>(c)] : 0;
        wanted.push_back(std::max({contents, header->sectionSizeHint(c), minimum}));
        natural.push_back(std::max(contents, header->sectionSizeHint(c)));
        floors.push_back(header->sectionSizeHint(c));
        fitted.push_back(c);
    }
    auto* fitter = view->findChild<ColumnFitter*>(QStringLiteral("ColumnFitter"), Qt::FindDirectChildrenOnly);
    if (!fitter) fitter = new ColumnFitter(view);
    fitter->set(std::move(fitted), std::move(wanted), std::move(natural), std::move(floors));
}

}  // namespace korvella
