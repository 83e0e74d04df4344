#pragma once

#include <QString>
#include <string_view>
#include <vector>

class QVBoxLayout;
class QWidget;

namespace korvella {

// UTF-8 text of the layers below (constants, messages) as a QString.
QString qt_text(std::string_view text);

// The frame every page shares: its margins and its title on top. Returns the page's layout.
QVBoxLayout* titled_page_layout(QWidget* page, const QString& title);
// The same frame with widgets (buttons) at the right end of the title row.
QVBoxLayout* titled_page_layout(QWidget* page, const QString& title,
                                const std::vector<QWidget*>& beside_title);

}  // namespace korvella
