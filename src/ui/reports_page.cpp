/*
 * Sets up a page with just a title; the stored references must outlive it.
 */
#include "ui/reports_page.h"

#include <QVBoxLayout>

#include "ui/widget_helpers.h"

namespace korvella {

ReportsPage::ReportsPage(Database& db, const FarmConfig& config, QWidget* parent)
    : QWidget(parent), db_(db), config_(config) {
    titled_page_layout(this, QStringLiteral("Отчёты"))->addStretch(1);
}

}  // namespace korvella
