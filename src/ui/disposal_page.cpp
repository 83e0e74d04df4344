/*
 * Lays out a page with its title above empty space; refresh() has nothing to read or show.
 */
#include "ui/disposal_page.h"

#include <QVBoxLayout>

#include "ui/widget_helpers.h"

namespace korvella {

DisposalPage::DisposalPage(Database& db, QWidget* parent) : DataPage(parent), db_(db) {
    titled_page_layout(this, QStringLiteral("Выбытие и архив"))->addStretch(1);
    refresh();
}

void DisposalPage::refresh() {}

}  // namespace korvella
