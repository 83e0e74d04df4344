/*
 * Forwards painting, events and size questions to an inner delegate, adding a size cache that
 * lives only while `measure` runs. During that call `sizeHint` answers repeated cells from the
 * cache; outside it every question goes straight to the inner delegate.
 */
#include "ui/common/measure_once_delegate.h"

#include <QIcon>
#include <QModelIndex>

namespace korvella {

MeasureOnceDelegate::MeasureOnceDelegate(QAbstractItemDelegate* inner, QObject* parent)
    : QAbstractItemDelegate(parent), inner_(inner) {}

void MeasureOnceDelegate::measure(const std::function<void()>& work) {
    remembering_ = true;
    // The cleanup sits in a destructor so that it also happens when `work` throws; otherwise stale
    // sizes would go on being served.
    struct Forget {
        MeasureOnceDelegate* self;
        ~Forget() {
            self->remembering_ = false;
            self->sizes_.clear();
        }
    } forget{this};
    work();
}

void MeasureOnceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    inner_->paint(painter, option, index);
}

QSize MeasureOnceDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!remembering_) return inner_->sizeHint(option, index);
    const QVariant picture = index.data(Qt::DecorationRole);
    // Only an icon tells its picture by a key; any other decoration is measured every time.
    const bool icon = picture.typeId() == QMetaType::QIcon;
    if (picture.isValid() && !icon) return inner_->sizeHint(option, index);
    // The row is left out of the key on purpose: 300 rows showing two texts in one column, without
    // pictures, cost two inner measurements. Copies of one icon share a cache key and so share an
    // entry.
    const Cell cell{index.column(), icon ? picture.value<QIcon>().cacheKey() : 0,
                    index.data(Qt::DisplayRole).toString()};
    auto found = sizes_.constFind(cell);
    if (found == sizes_.constEnd()) found = sizes_.insert(cell, inner_->sizeHint(option, index));
    return *found;
}

bool MeasureOnceDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
    return inner_->editorEvent(event, model, option, index);
}

bool MeasureOnceDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    return inner_->helpEvent(event, view, option, index);
}

}  // namespace korvella
