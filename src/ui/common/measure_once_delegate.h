#pragma once

#include <QAbstractItemDelegate>
#include <QHash>
#include <QSize>
#include <QString>
#include <functional>

namespace korvella {

// Wraps a view's delegate, which still paints and shows tooltips, and during `measure` sizes each
// distinct cell once: a column fit measures hundreds of rows that repeat a few texts. Only for
// models whose cells of one column differ in size by nothing but their text and picture.
class MeasureOnceDelegate : public QAbstractItemDelegate {
  public:
    MeasureOnceDelegate(QAbstractItemDelegate* inner, QObject* parent);

    // Runs `work` (a fit of the view's columns) with the sizes remembered; they are forgotten after
    // it, as fonts and styles may change between fits.
    void measure(const std::function<void()>& work);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  private:
    struct Cell {
        int column;
        qint64 picture;  // the decoration's cache key, 0 without one
        QString text;
        bool operator==(const Cell&) const = default;
    };
    friend size_t qHash(const Cell& cell, size_t seed) {
        return qHashMulti(seed, cell.column, cell.picture, cell.text);
    }

    QAbstractItemDelegate* inner_;
    bool remembering_ = false;
    mutable QHash<Cell, QSize> sizes_;
};

}  // namespace korvella
