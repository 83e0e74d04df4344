#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace korvella {

// What every read-only table model of the program shares: one column per header, headers written
// in Russian and shown in the interface language of the moment (a header set later, as the window
// translation does, replaces its Russian text), cells selectable but never editable.
class ReadOnlyTableModel : public QAbstractTableModel {
  public:
    ReadOnlyTableModel(QStringList headers, QObject* parent);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    QStringList headers_;
};

}  // namespace korvella
