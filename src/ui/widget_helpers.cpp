#include "ui/widget_helpers.h"

#include <QLabel>
#include <QVBoxLayout>

namespace korvella {

QString qt_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVBoxLayout* titled_page_layout(QWidget* page, const QString& title) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(22, 18, 22, 18);
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("PageTitle"));
    layout->addWidget(label);
    return layout;
}

}  // namespace korvella
