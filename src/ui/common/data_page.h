#pragma once

#include <QWidget>

namespace korvella {

// A page that writes records: it tells the window after every successful save and re-reads
// everything it shows on `refresh`. Building a page reads nothing: whoever shows it calls `refresh`
// first, so that a window can build all its pages and read only the one on screen.
class DataPage : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    virtual void refresh() = 0;

  signals:
    void data_changed();
};

}  // namespace korvella
