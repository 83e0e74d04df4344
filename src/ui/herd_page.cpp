#include "ui/herd_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace korvella {

HerdPage::HerdPage(Database& db, QWidget* parent) : DataPage(parent), db_(db) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    auto* title = new QLabel(QStringLiteral("Стадо"));
    title->setObjectName(QStringLiteral("PageTitle"));
    layout->addWidget(title);
    layout->addStretch(1);
    refresh();
}

void HerdPage::refresh() {}

}  // namespace korvella
