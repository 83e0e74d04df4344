#pragma once

#include <QWidget>

#include "core/config.h"
#include "data/database.h"

class QComboBox;

namespace korvella {

// Stores `code` as the configuration's language in farm.json. On failure the configuration keeps
// its old language, the error is shown in a box over `parent`, and the result is false.
bool store_interface_language(QWidget* parent, FarmConfig& config, const std::string& code);

// The settings page. For now only its interface group: the language switch and the farm's
// name and responsible person.
class SettingsPage : public QWidget {
    Q_OBJECT
  public:
    SettingsPage(Database& db, FarmConfig& config, QWidget* parent = nullptr);

    // Saves the selected language to farm.json and asks the window to rebuild in it.
    void apply_language();

  signals:
    void language_changed(const QString& language);
    void data_changed();

  private:
    Database& db_;
    FarmConfig& config_;
    QComboBox* language_ = nullptr;
};

}  // namespace korvella
