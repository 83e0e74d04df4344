#include "ui/settings_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n.h"
#include "core/logging_setup.h"
#include "ui/dialogs.h"
#include "ui/widget_helpers.h"

namespace korvella {

SettingsPage::SettingsPage(Database& db, FarmConfig& config, QWidget* parent)
    : QWidget(parent), db_(db), config_(config) {
    QVBoxLayout* layout = titled_page_layout(this, QStringLiteral("Настройки"));

    auto* interface_box = new QGroupBox(QStringLiteral("Интерфейс"));
    auto* form = new QFormLayout(interface_box);
    language_ = new QComboBox;
    language_->setObjectName(QStringLiteral("LanguageCombo"));
    for (const auto& language : LANGUAGES)
        language_->addItem(qt_text(language.display_name), qt_text(language.code));
    language_->setCurrentIndex(std::max(0, language_->findData(QString::fromStdString(config_.language))));
    form->addRow(QStringLiteral("Язык"), language_);
    auto* apply = new QPushButton(QStringLiteral("Применить язык без перезапуска"));
    apply->setObjectName(QStringLiteral("ApplyLanguageButton"));
    connect(apply, &QPushButton::clicked, this, &SettingsPage::apply_language);
    form->addRow(apply);
    form->addRow(QStringLiteral("Название фермы"), new QLabel(QString::fromStdString(config_.farm_name)));
    form->addRow(QStringLiteral("Ответственный"),
                 new QLabel(QString::fromStdString(config_.responsible_name)));
    layout->addWidget(interface_box);
    layout->addStretch(1);
}

bool store_interface_language(QWidget* parent, FarmConfig& config, const std::string& code) {
    const std::string previous = config.language;
    // save_config() takes the whole configuration, so the new code has to be in place before the
    // call and is taken back if the call throws.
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
    // The signal goes out only after a successful save, so listeners are not asked to switch to a
    // language that was not stored.
    if (store_interface_language(this, config_, code.toStdString())) emit language_changed(code);
}

}  // namespace korvella
