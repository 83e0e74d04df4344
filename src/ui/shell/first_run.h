#pragma once

#include <QDialog>
#include <optional>

#include "core/config.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvella {

// Asks for the language, the farm name and the responsible person at the first start. Labels
// itself by key, since it must speak the chosen language before any configuration exists.
class FirstRunDialog : public QDialog {
    Q_OBJECT
public:
    explicit FirstRunDialog(QWidget* parent = nullptr);
    // The configuration created on accept; nothing before that.
    const std::optional<FarmConfig>& config() const { return config_; }

public slots:
    void retranslate();
    void accept_data();

private:
    std::string chosen_language() const;

    std::optional<FarmConfig> config_;
    QComboBox* language_;
    QLineEdit* farm_name_;
    QLineEdit* responsible_;
    QPushButton* submit_;
    QLabel* language_label_;
    QLabel* farm_name_label_;
    QLabel* responsible_label_;
};

}  // namespace korvella
