/*
 * Builds a herd page with only its title above empty space, as refresh() loads nothing.
 */
#include "ui/herd_page.h"

#include <QVBoxLayout>

#include "ui/widget_helpers.h"

namespace korvella {

HerdPage::HerdPage(Database& db, QWidget* parent) : DataPage(parent), db_(db) {
    titled_page_layout(this, QStringLiteral("Стадо"))->addStretch(1);
    refresh();
}

void HerdPage::refresh() {}

}  // namespace korvella
