#pragma once

#include <QWidget>

#include "core/config.h"
#include "data/database.h"

namespace korvella {

// Placeholder until the report forms land: title only. Reads on demand, so it has no refresh.
class ReportsPage : public QWidget {
    Q_OBJECT
  public:
    ReportsPage(Database& db, const FarmConfig& config, QWidget* parent = nullptr);

  private:
    Database& db_;
    const FarmConfig& config_;
};

}  // namespace korvella
