/*
 * Shows the page's title at the top with empty space below; refresh() does nothing.
 */
#include "ui/vet_page.h"

#include <QVBoxLayout>

#include "ui/widget_helpers.h"

namespace korvella {

VetPage::VetPage(Database& db, QWidget* parent) : DataPage(parent), db_(db) {
    titled_page_layout(this, QStringLiteral("Ветеринария"))->addStretch(1);
    refresh();
}

void VetPage::refresh() {}

}  // namespace korvella
