#pragma once

#include <QWidget>

namespace korvella {

// A page that writes records: it tells the window after every successful save and re-reads
// everything it shows on `refresh`.
class DataPage : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    virtual void refresh() = 0;

  signals:
    void data_changed();
};

}  // namespace korvella
