#include "ui/shell/first_run.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "constants.h"
#include "core/i18n.h"
#include "core/logging_setup.h"
#include "ui/common/dialogs.h"
#include "ui/common/widget_helpers.h"

namespace korvella {
namespace {

QString app_name() { return qt_text(APP_NAME); }

// Inside a QObject the unqualified name would be QObject::tr.
QString key_text(const std::string& language, std::string_view key) {
    return QString::fromStdString(korvella::tr(language, key));
}

}  // namespace

FirstRunDialog::FirstRunDialog(QWidget* parent) : QDialog(parent) {
    setMinimumWidth(480);

    language_ = new QComboBox;
    for (const Language& language : LANGUAGES)
        language_->addItem(qt_text(language.display_name), qt_text(language.code));
    farm_name_ = new QLineEdit;
    responsible_ = new QLineEdit;
    submit_ = new QPushButton;
    language_label_ = new QLabel;
    farm_name_label_ = new QLabel;
    responsible_label_ = new QLabel;

    connect(submit_, &QPushButton::clicked, this, &FirstRunDialog::accept_data);
    connect(language_, &QComboBox::currentIndexChanged, this, &FirstRunDialog::retranslate);

    auto* form = new QFormLayout;
    form->addRow(language_label_, language_);
    form->addRow(farm_name_label_, farm_name_);
    form->addRow(responsible_label_, responsible_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(submit_);

    retranslate();
}

std::string FirstRunDialog::chosen_language() const {
    const QString code = language_->currentData().toString();
    return code.isEmpty() ? std::string(DEFAULT_LANGUAGE) : code.toStdString();
}

void FirstRunDialog::retranslate() {
    const std::string lang = chosen_language();
    setWindowTitle(app_name() + QStringLiteral(" — ") + key_text(lang, "first_run"));
    language_label_->setText(key_text(lang, "language"));
    farm_name_label_->setText(key_text(lang, "farm_name"));
    responsible_label_->setText(key_text(lang, "responsible"));
    submit_->setText(key_text(lang, "continue"));
}

void FirstRunDialog::accept_data() {
    const std::string lang = chosen_language();
    if (farm_name_->text().trimmed().isEmpty() || responsible_->text().trimmed().isEmpty()) {
        dialogs::warning(this, app_name(), QStringLiteral("Заполните название фермы и ответственного"));
        return;
    }
    try {
        config_ = create_config(lang, farm_name_->text().toStdString(), responsible_->text().toStdString());
    } catch (const std::exception& e) {
        // Stay open so the user can retry; the message says why the file was not written.
        log_error("First run configuration failed", std::current_exception());
        config_.reset();
        dialogs::critical(this, app_name(), QString::fromUtf8(e.what()));
        return;
    }
    accept();
}

}  // namespace korvella
