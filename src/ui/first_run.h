#pragma once

#include <QDialog>
#include <optional>

#include "core/config.h"

namespace korvella {

// Asks for the language, the farm name and the responsible person at the first start.
class FirstRunDialog : public QDialog {
    Q_OBJECT
public:
    explicit FirstRunDialog(QWidget* parent = nullptr);
    // The configuration created on accept; nothing before that.
    const std::optional<FarmConfig>& config() const { return config_; }

private:
    std::optional<FarmConfig> config_;
};

}  // namespace korvella
