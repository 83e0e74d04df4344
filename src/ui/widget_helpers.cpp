/*
 * Converts UTF-8 text to Qt strings and builds the common page frame, whose returned layout
 * already holds the title, so that content added to it lands below.
 */
#include "ui/widget_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace korvella {

QString qt_text(std::string_view text) {
    // The size is passed along because a string_view need not end in a NUL.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVBoxLayout* titled_page_layout(QWidget* page, const QString& title) {
    return titled_page_layout(page, title, {});
}

QVBoxLayout* titled_page_layout(QWidget* page, const QString& title,
                                const std::vector<QWidget*>& beside_title) {
    // Constructing the layout with the page installs it there, so the page must not have a layout
    // yet.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(22, 18, 22, 18);
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("PageTitle"));
    if (beside_title.empty()) {
        layout->addWidget(label);
        return layout;
    }
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    // The stretch takes the spare width, which holds the title left and the widgets right.
    row->addStretch(1);
    for (QWidget* widget : beside_title) row->addWidget(widget);
    layout->addLayout(row);
    return layout;
}

}  // namespace korvella
