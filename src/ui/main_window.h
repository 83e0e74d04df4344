#pragma once

#include <QMainWindow>

#include "core/config.h"
#include "data/database.h"

namespace korvella {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Database& db, FarmConfig& config, QWidget* parent = nullptr);

private:
    Database& db_;
    FarmConfig& config_;
};

}  // namespace korvella
