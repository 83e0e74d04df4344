/*
 * Reads one animal's lactations once, in the constructor, and keeps them with the herd curves for
 * the life of the tab. The table gets one row for each lactation in the same order, so a row
 * number is also the index into the stored data. Changing the current row calls show_row(), which
 * hands the chart that lactation and the curve of its group.
 */
#include "ui/herd/lactations_tab.h"

#include <QTableWidget>
#include <QVBoxLayout>

#include "data/value.h"
#include "ui/common/animal_ui.h"
#include "ui/common/table_copy.h"
#include "ui/common/widget_helpers.h"
#include "ui/herd/lactation_chart.h"

namespace korvella {

namespace {

using namespace analytics;

QString litres(const std::optional<double>& value) {
    return value ? QString::number(*value, 'f', 1) : qt_text(EMPTY_MARK);
}

QStringList row_of(const Lactation& l) {
    // A yield that was not computed shows its reason in place of the status.
    const QString status = shown_text(qt_text(l.status == YieldStatus::not_computed ? reason_text(l.reason)
                                                                                     : status_text(l.status)));
    return {QString::number(l.number),
            qt_text(display_date(l.calving_date)),
            l.end_date ? qt_text(display_date(*l.end_date)) : qt_text(EMPTY_MARK),
            shown_text(qt_text(end_text(l.end))),
            QString::number(l.dim),
            litres(l.yield),
            litres(l.projected_305),
            litres(l.peak_yield),
            l.peak_dim ? QString::number(*l.peak_dim) : qt_text(EMPTY_MARK),
            status};
}

}  // namespace

LactationsTab::LactationsTab(const Database& db, std::int64_t animal_id, QWidget* parent)
    : QWidget(parent), data_(HerdAnalytics(db).cow_lactations(animal_id)) {
    table_ = plain_table({"Лактация", "Дата отёла", "Окончание", "Причина окончания", "Дней в лактации",
                          "Удой, л", "Прогноз за 305 дней, л", "Пик, л", "День пика", "Статус"});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    std::vector<QStringList> rows;
    for (const Lactation& l : data_.lactations) rows.push_back(row_of(l));
    fill_plain_table(table_, rows);
    enable_table_copy(table_);
    chart_ = new LactationChart;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 2);
    layout->addWidget(chart_, 3);
    connect(table_, &QTableWidget::currentCellChanged, this, [this](int row) { show_row(row); });
    // This has to come after the connect, so that choosing the last row also draws its curve.
    if (!data_.lactations.empty()) table_->selectRow(static_cast<int>(data_.lactations.size()) - 1);
}

void LactationsTab::show_row(int row) {
    // Row -1 means that no cell is current; the chart is then emptied.
    if (row < 0 || row >= static_cast<int>(data_.lactations.size())) {
        chart_->clear();
        return;
    }
    const Lactation& l = data_.lactations[static_cast<std::size_t>(row)];
    // Groups count from 1 and curves from 0: group 2 takes curves[1].
    chart_->show_lactation(l, data_.curves[static_cast<std::size_t>(l.group() - 1)]);
}

}  // namespace korvella
