#pragma once

#include <QWidget>
#include <filesystem>
#include <string>

#include "core/config.h"
#include "data/database.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace korvella {

struct UpdateInfo;

// Stores `code` as the configuration's language in farm.json. On failure the configuration keeps
// its old language, the error is shown in a box over `parent`, and the result is false.
bool store_interface_language(QWidget* parent, FarmConfig& config, const std::string& code);

// Starts a verified installer; a failure is shown in a box titled "Обновление".
void start_installer(QWidget* parent, const std::filesystem::path& path);

// The settings page: interface language, backups, the sync server, updates and the program's
// name and version. Backups, restores, synchronisations and update downloads run as busy tasks;
// every outcome is reported in a box or in the page's log box.
class SettingsPage : public QWidget {
    Q_OBJECT
  public:
    SettingsPage(Database& db, FarmConfig& config, QWidget* parent = nullptr);

    // Saves the selected language to farm.json and asks the window to rebuild in it.
    void apply_language();
    void create_backup_file();
    void restore_from_backup();
    // Stores the server fields and the update address as typed; false when that failed.
    bool save_server();
    void sync_now();
    void check_for_updates();

  signals:
    void language_changed(const QString& language);
    void data_changed();

  private:
    QWidget* build_interface_group();
    QWidget* build_backup_group();
    QWidget* build_server_group();
    QWidget* build_update_group();
    QWidget* build_about_group();
    void offer_update(const UpdateInfo& info);
    void offer_installer(const std::filesystem::path& path);

    Database& db_;
    FarmConfig& config_;
    QComboBox* language_ = nullptr;
    QLineEdit* server_url_ = nullptr;
    QLineEdit* api_key_ = nullptr;
    QLineEdit* public_key_ = nullptr;
    QLabel* device_fingerprint_ = nullptr;
    QLineEdit* update_url_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
};

}  // namespace korvella
