/*
 * Builds a page headed "Молоко", with a stretch below that keeps the heading at the top.
 */
#include "ui/milk_page.h"

#include <QVBoxLayout>

#include "ui/widget_helpers.h"

namespace korvella {

MilkPage::MilkPage(Database& db, QWidget* parent) : DataPage(parent), db_(db) {
    titled_page_layout(this, QStringLiteral("Молоко"))->addStretch(1);
    refresh();
}

void MilkPage::refresh() {}

}  // namespace korvella
