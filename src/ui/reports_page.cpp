#include "ui/reports_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace korvella {

ReportsPage::ReportsPage(Database& db, const FarmConfig& config, QWidget* parent)
    : QWidget(parent), db_(db), config_(config) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    auto* title = new QLabel(QStringLiteral("Отчёты"));
    title->setObjectName(QStringLiteral("PageTitle"));
    layout->addWidget(title);
    layout->addStretch(1);
}

}  // namespace korvella
