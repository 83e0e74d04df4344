/*
 * Sets the main window's title from program name, version and farm name, and its starting size;
 * database and configuration are held by reference and must outlive it.
 */
#include "ui/main_window.h"

#include "constants.h"

namespace korvella {

// Stand-in until the full window lands.
MainWindow::MainWindow(Database& db, FarmConfig& config, QWidget* parent)
    : QMainWindow(parent), db_(db), config_(config) {
    setWindowTitle(QString::fromUtf8(APP_NAME.data(), APP_NAME.size()) + " v" +
                   QString::fromUtf8(APP_VERSION.data(), APP_VERSION.size()) + " — " +
                   QString::fromStdString(config_.farm_name));
    resize(1450, 860);
}

}  // namespace korvella
