#pragma once

#include <QWidget>
#include <cstdint>

#include "data/database.h"
#include "services/herd_analytics.h"

class QTableWidget;

namespace korvella {

class LactationChart;

// The "Лактации" tab of the animal card: each lactation with its yields, and the chosen one's
// curve over the herd's. The latest lactation is chosen at first.
class LactationsTab : public QWidget {
    Q_OBJECT
  public:
    LactationsTab(const Database& db, std::int64_t animal_id, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    LactationChart* chart() const { return chart_; }
    const analytics::CowLactations& data() const { return data_; }

  private:
    void show_row(int row);

    analytics::CowLactations data_;
    QTableWidget* table_;
    LactationChart* chart_;
};

}  // namespace korvella
