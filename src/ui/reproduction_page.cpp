/*
 * An empty page of the reproduction section: its title with a stretch below, and a refresh that
 * does nothing.
 */
#include "ui/reproduction_page.h"

#include <QVBoxLayout>

#include "ui/widget_helpers.h"

namespace korvella {

ReproductionPage::ReproductionPage(Database& db, QWidget* parent) : DataPage(parent), db_(db) {
    titled_page_layout(this, QStringLiteral("Воспроизводство"))->addStretch(1);
    refresh();
}

void ReproductionPage::refresh() {}

}  // namespace korvella
