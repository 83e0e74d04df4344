/*
 * Builds the settings page from five groups and a log field, and runs what their buttons start:
 * changing the language, backing up and restoring, syncing, and updating. Each button ends in a
 * method of the page that takes its input from the fields or from dialogs. Long work goes through
 * run_busy as a work function, a success callback and a failure callback, and the work functions
 * hold their own copies of what they need. The page signals outward when a language has been
 * stored and when a restore or a sync has succeeded.
 */
#include "ui/settings/settings_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "constants.h"
#include "core/device_identity.h"
#include "core/device_proof.h"
#include "core/i18n.h"
#include "core/logging_setup.h"
#include "services/cloud.h"
#include "services/services_backup.h"
#include "services/update.h"
#include "ui/common/busy_task.h"
#include "ui/common/dialogs.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/widget_helpers.h"

namespace korvella {
namespace fs = std::filesystem;

namespace {

// Shared by the save and the open dialog, so a copy saved under the suggested name, which ends in
// .k305backup, is listed again when restoring.
const QString kBackupFilter = QStringLiteral("Резервная копия Korvella (*.k305backup)");

// Both conversions go through UTF-16, which QString holds anyway, so Cyrillic file names survive
// whatever narrow code page the system uses.
QString path_text(const fs::path& path) { return QString::fromStdU16String(path.u16string()); }
fs::path text_path(const QString& text) { return fs::path(text.toStdU16String()); }

// Made without a parent: the layout it is added to gives it one, and with that an owner. The
// object name lets a button be found whatever language its text is in.
QPushButton* button(const QString& text, const QString& name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    // A button is as wide as its words, even alone on a row of a wide form.
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

QLineEdit* line_edit(const QString& text, const QString& name) {
    auto* edit = new QLineEdit(text);
    edit->setObjectName(name);
    return edit;
}

QLabel* about_label(const QString& text, const QString& name, const QString& style) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setStyleSheet(style);
    label->setWordWrap(true);
    return label;
}

// A busy task's failure: its message in a critical box.
auto failure_box(QWidget* parent, const QString& title) {
    // Captures the parent pointer and the title by value, so the callback does not depend on
    // locals of the method that made it. The parent itself must still exist when the callback
    // runs.
    return [parent, title](const std::string& error) {
        dialogs::critical(parent, title, QString::fromStdString(error));
    };
}

// What the owner compares with the phone before approving this computer; empty while there is no
// key yet (the first sync makes it), so that opening the page never creates one.
QString device_fingerprint_text() {
    try {
        const auto key = existing_device_public_key_b64();
        return key ? QString::fromStdString(device_key_fingerprint(*key)) : QString();
    } catch (const std::exception& e) {
        // An unreadable key must not stop the page from being built, so the error goes to the log
        // and the label stays empty. On the page this looks the same as having no key yet; the log
        // tells the two apart.
        log_error("Reading the device key for its fingerprint failed", &e);
        return {};
    }
}

}  // namespace

SettingsPage::SettingsPage(Database& db, FarmConfig& config, QWidget* parent)
    : QWidget(parent), db_(db), config_(config) {
    // The groups appear on the page in the order they are added. The log field is created after
    // them, which works because the slots that write to it run on clicks, and those cannot come
    // before the constructor is done.
    QVBoxLayout* layout = scrolling_page_layout(this, QStringLiteral("Настройки"));
    layout->addWidget(build_interface_group());
    layout->addWidget(build_backup_group());
    layout->addWidget(build_server_group());
    layout->addWidget(build_update_group());
    layout->addWidget(build_about_group());
    log_ = new QPlainTextEdit;
    log_->setObjectName(QStringLiteral("SettingsLog"));
    log_->setReadOnly(true);
    log_->setFixedHeight(120);
    layout->addWidget(log_);
    layout->addStretch(1);
}

QWidget* SettingsPage::build_interface_group() {
    auto* box = new QGroupBox(QStringLiteral("Интерфейс"));
    auto* form = new QFormLayout(box);
    language_ = new QComboBox;
    language_->setObjectName(QStringLiteral("LanguageCombo"));
    for (const auto& language : LANGUAGES)
        language_->addItem(qt_text(language.display_name), qt_text(language.code));
    // findData gives -1 for a code that is not in LANGUAGES, and max turns that into 0, so the
    // first language is preselected instead of an empty box. The configuration keeps its own code
    // until the user applies a choice.
    language_->setCurrentIndex(std::max(0, language_->findData(QString::fromStdString(config_.language))));
    form->addRow(QStringLiteral("Язык"), language_);
    auto* apply =
        button(QStringLiteral("Применить язык без перезапуска"), QStringLiteral("ApplyLanguageButton"));
    connect(apply, &QPushButton::clicked, this, &SettingsPage::apply_language);
    form->addRow(apply);
    // The farm name and the responsible person are shown as labels and cannot be edited here. They
    // are read once, when the group is built.
    form->addRow(QStringLiteral("Название фермы"), data_label(QString::fromStdString(config_.farm_name)));
    form->addRow(QStringLiteral("Ответственный"),
                 data_label(QString::fromStdString(config_.responsible_name)));
    return box;
}

QWidget* SettingsPage::build_backup_group() {
    auto* box = new QGroupBox(QStringLiteral("Резервные копии"));
    auto* row = new QHBoxLayout(box);
    auto* create = button(QStringLiteral("Создать резервную копию"), QStringLiteral("BackupButton"));
    auto* restore = button(QStringLiteral("Восстановить из копии"), QStringLiteral("RestoreButton"));
    connect(create, &QPushButton::clicked, this, &SettingsPage::create_backup_file);
    connect(restore, &QPushButton::clicked, this, &SettingsPage::restore_from_backup);
    row->addWidget(create);
    row->addWidget(restore);
    row->addStretch(1);
    return box;
}

QWidget* SettingsPage::build_server_group() {
    // The stored settings are read once to fill the fields. Later edits live only in the fields
    // until save_server writes them.
    const ServerConfig server = server_config();
    auto* box = new QGroupBox(QStringLiteral("Облачный сервер и мобильное приложение"));
    auto* form = new QFormLayout(box);
    server_url_ = line_edit(QString::fromStdString(server.url), QStringLiteral("ServerUrlEdit"));
    api_key_ = line_edit(QString::fromStdString(server.publishable_key), QStringLiteral("ApiKeyEdit"));
    // Password mode masks only the display: text() still returns the real key, which is what
    // save_server stores.
    api_key_->setEchoMode(QLineEdit::Password);
    public_key_ = line_edit(QString::fromStdString(server.public_key_b64), QStringLiteral("PublicKeyEdit"));
    form->addRow(QStringLiteral("Адрес облачного сервера"), server_url_);
    form->addRow(QStringLiteral("Открытый ключ подключения"), api_key_);
    form->addRow(QStringLiteral("Ключ проверки обновлений"), public_key_);
    device_fingerprint_ = data_label(device_fingerprint_text());
    device_fingerprint_->setObjectName(QStringLiteral("DeviceFingerprintLabel"));
    // Selectable by mouse so that the fingerprint can be copied instead of retyped for the
    // comparison.
    device_fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Отпечаток ключа компьютера"), device_fingerprint_);
    auto* buttons = new QHBoxLayout;
    auto* save = button(QStringLiteral("Сохранить сервер"), QStringLiteral("SaveServerButton"));
    auto* sync = button(QStringLiteral("Синхронизировать сейчас"), QStringLiteral("SyncNowButton"));
    connect(save, &QPushButton::clicked, this, &SettingsPage::save_server);
    connect(sync, &QPushButton::clicked, this, &SettingsPage::sync_now);
    buttons->addWidget(save);
    buttons->addWidget(sync);
    buttons->addStretch(1);
    form->addRow(buttons);
    return box;
}

QWidget* SettingsPage::build_update_group() {
    auto* box = new QGroupBox(QStringLiteral("Обновления"));
    auto* form = new QFormLayout(box);
    // This field is stored by two paths: save_server writes it along with the server settings,
    // check_for_updates writes it alone.
    update_url_ = line_edit(QString::fromStdString(update_url()), QStringLiteral("UpdateUrlEdit"));
    form->addRow(QStringLiteral("Адрес файла обновления"), update_url_);
    auto* check = button(QStringLiteral("Проверить обновления"), QStringLiteral("CheckUpdatesButton"));
    connect(check, &QPushButton::clicked, this, &SettingsPage::check_for_updates);
    form->addRow(check);
    return box;
}

QWidget* SettingsPage::build_about_group() {
    auto* box = new QGroupBox(QStringLiteral("О программе"));
    auto* stack = new QVBoxLayout(box);
    stack->addWidget(about_label(qt_text(APP_NAME) + QStringLiteral(", версия ") + qt_text(APP_VERSION),
                                 QStringLiteral("AboutTitle"), QStringLiteral("font-weight: 700;")));
    stack->addWidget(about_label(qt_text(APP_MOTTO), QStringLiteral("ManagementQuote"),
                                 QStringLiteral("font-style: italic;")));
    stack->addWidget(about_label(qt_text(APP_CREDITS), QStringLiteral("AuthorCredit"),
                                 QStringLiteral("font-weight: 700;")));
    return box;
}

// Puts the new code into the configuration before saving, because save_config is handed the whole
// object, and takes it back if the save throws. For example, with "ru" current and "uz_cyrl"
// chosen, a failed save leaves "ru" in memory and returns false.
bool store_interface_language(QWidget* parent, FarmConfig& config, const std::string& code) {
    const std::string previous = config.language;
    config.language = code;
    try {
        save_config(config);
        return true;
    } catch (const std::exception& e) {
        // The running window and farm.json stay in the language they agree on.
        config.language = previous;
        log_error("Saving the interface language failed", &e);
        dialogs::critical(parent, QStringLiteral("Настройки"),
                          QStringLiteral("Не удалось сохранить настройки: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void SettingsPage::apply_language() {
    const QString code = language_->currentData().toString();
    // The signal follows only a successful save, so listeners never switch to a language that the
    // stored configuration does not have.
    if (store_interface_language(this, config_, code.toStdString())) emit language_changed(code);
}

// Asks for a file and then twice for a password. Cancelling any of the dialogs ends the method
// before the backup starts. A cancelled password dialog gives no value, which is different from an
// entered empty text.
void SettingsPage::create_backup_file() {
    const QString title = QStringLiteral("Резервная копия");
    const QString destination =
        dialogs::file_name({this, true, QStringLiteral("Сохранить резервную копию"),
                            QStringLiteral("Korvella305_резервная_копия.k305backup"), kBackupFilter});
    if (destination.isEmpty()) return;
    const QString protection = QStringLiteral("Защита резервной копии");
    const auto password =
        dialogs::text({this, protection, QStringLiteral("Придумайте пароль (не менее 12 символов):"), true});
    if (!password) return;
    const auto repeated = dialogs::text({this, protection, QStringLiteral("Повторите пароль:"), true});
    if (!repeated) return;
    // Compared before any work starts: with a mistyped password the copy would be encrypted under
    // a text the user does not know, and could not be restored.
    if (*password != *repeated) {
        dialogs::warning(this, title, QStringLiteral("Пароли не совпадают"));
        return;
    }
    // The path and the password are copied into the work function, which touches no widget. The
    // path returned by create_backup is what the success message shows, not the one chosen in the
    // dialog.
    run_busy(
        this, QStringLiteral("Создаётся зашифрованная резервная копия…"),
        [path = text_path(destination), secret = password->toStdString()] {
            return create_backup(path, secret);
        },
        [this, title](const fs::path& written) {
            dialogs::information(this, title,
                                 QStringLiteral("Зашифрованная резервная копия создана:\n") +
                                     path_text(written) +
                                     QStringLiteral("\n\nСохраните пароль отдельно: без него восстановление "
                                                    "невозможно."));
        },
        failure_box(this, title));
}

// The question about replacing the database comes last, after the file and the password, so it is
// asked only when everything needed is at hand. Leaving at any step before run_busy changes
// nothing.
void SettingsPage::restore_from_backup() {
    const QString title = QStringLiteral("Восстановление");
    const QString source = dialogs::file_name(
        {this, false, QStringLiteral("Выберите резервную копию"), QString(), kBackupFilter});
    if (source.isEmpty()) return;
    const auto password =
        dialogs::text({this, title, QStringLiteral("Введите пароль резервной копии:"), true});
    if (!password) return;
    if (!dialogs::ask(
            this, title,
            QStringLiteral("Текущая база будет заменена. Перед заменой автоматически создаётся страховая "
                           "копия. Продолжить?")))
        return;
    // The work function returns the path of the safety copy of the previous data, and the message
    // shows it so that the user knows where to find that copy.
    run_busy(
        this, QStringLiteral("Восстановление из резервной копии…"),
        [path = text_path(source), secret = password->toStdString()] { return restore_backup(path, secret); },
        [this, title](const fs::path& safety_copy) {
            dialogs::information(
                this, title,
                QStringLiteral(
                    "База данных восстановлена из резервной копии.\nСтраховая копия прежних данных:\n") +
                    path_text(safety_copy) +
                    QStringLiteral(
                        "\n\nКлюч устройства из резервной копии не переносится: остаётся ключ этого "
                        "компьютера.\nПерезапустите программу."));
            // Emitted only on success, since the data behind the other views has been replaced; a
            // failed restore ends in the failure box without a signal.
            emit data_changed();
        },
        failure_box(this, title));
}

// Stores the server fields and the update address, and tells the caller whether both saves went
// through. One try block covers the two, so a failure of either gives the same message and false.
bool SettingsPage::save_server() {
    try {
        save_server_config(server_url_->text().toStdString(), api_key_->text().toStdString(),
                           public_key_->text().toStdString());
        save_update_url(update_url_->text().toStdString());
    } catch (const std::exception& e) {
        log_error("Saving the server settings failed", &e);
        dialogs::critical(this, QStringLiteral("Настройки"),
                          QStringLiteral("Не удалось сохранить настройки: ") + QString::fromUtf8(e.what()));
        return false;
    }
    // setPlainText replaces the earlier text, so the field shows the latest result and does not
    // grow into a history.
    log_->setPlainText(QStringLiteral("Настройки сервера сохранены."));
    return true;
}

// Saves the fields first and stops if that fails, because a sync should not run while the settings
// on screen could not be stored. The save has already shown its own error box by then.
void SettingsPage::sync_now() {
    if (!save_server()) return;
    const QString title = QStringLiteral("Синхронизация");
    run_busy(
        this, QStringLiteral("Синхронизация с облачным сервером…"),
        [db = db_, config = config_] {
            CloudSync sync(db, config);
            const nlohmann::json response = sync.sync();
            const auto commands = response.find("commands");
            // Counts the commands for the log message. A response without "commands", or with
            // something other than an array there, counts as 0: an array of two gives 2, null
            // gives 0.
            return commands != response.end() && commands->is_array() ? commands->size() : std::size_t{0};
        },
        [this](std::size_t commands) {
            // Read again because this sync may have been the one that created the key; until then
            // the label was empty.
            set_data_text(device_fingerprint_, device_fingerprint_text());
            log_->setPlainText(QStringLiteral("Синхронизация выполнена. Команд получено: ") +
                               QString::number(commands));
            emit data_changed();
        },
        [this, title](const std::string& error) {
            // A computer waiting for approval has its key by now, and its owner needs the fingerprint.
            set_data_text(device_fingerprint_, device_fingerprint_text());
            dialogs::critical(this, title, QString::fromStdString(error));
        });
}

// Starts a chain in which each step runs only if the previous one succeeded and the user agreed:
// check, offer_update, download, offer_installer, start_installer. The address is read from the
// field once, so the text that is saved is also the one that is checked, even if the field is
// edited meanwhile.
void SettingsPage::check_for_updates() {
    const QString title = QStringLiteral("Обновление");
    const std::string address = update_url_->text().toStdString();
    try {
        // Stored before the check, so the address is kept even when the check itself fails. An
        // address that cannot be stored is not checked at all.
        save_update_url(address);
    } catch (const std::exception& e) {
        log_error("Saving the update address failed", &e);
        dialogs::critical(this, title, QString::fromUtf8(e.what()));
        return;
    }
    run_busy(
        this, QStringLiteral("Проверка обновлений…"), [address] { return check_update(address); },
        [this](const UpdateInfo& info) { offer_update(info); }, failure_box(this, title));
}

void SettingsPage::offer_update(const UpdateInfo& info) {
    const QString title = QStringLiteral("Обновление");
    if (!info.available) {
        dialogs::information(this, title, QStringLiteral("Установлена актуальная версия."));
        return;
    }
    // The version and its notes are shown before anything is downloaded; a refusal ends the chain
    // here.
    if (!dialogs::ask(this, title,
                      QStringLiteral("Доступна версия ") + QString::fromStdString(info.latest_version) +
                          QStringLiteral(". Скачать и проверить установщик?\n\n") +
                          QString::fromStdString(info.notes)))
        return;
    // The work function takes its own copy of info, because the reference belongs to the caller
    // and need not outlive this method.
    run_busy(
        this, QStringLiteral("Загрузка обновления…"), [info] { return download_update(info); },
        [this](const fs::path& path) { offer_installer(path); }, failure_box(this, title));
}

// Asks once more before anything is launched. On a refusal the downloaded file is left where it
// is.
void SettingsPage::offer_installer(const fs::path& path) {
    if (dialogs::ask(
            this, QStringLiteral("Обновление"),
            QStringLiteral("Установщик проверен:\n") + path_text(path) + QStringLiteral("\n\nЗапустить?")))
        start_installer(this, path);
}

// Needs only a parent widget for the error box and nothing from the page, so it can be used from
// other windows too. A failed launch is reported there and not passed on to the caller.
void start_installer(QWidget* parent, const fs::path& path) {
    try {
        launch_installer(path);
    } catch (const std::exception& e) {
        dialogs::critical(parent, QStringLiteral("Обновление"), QString::fromUtf8(e.what()));
    }
}

}  // namespace korvella
