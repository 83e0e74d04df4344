/*
 * Draws the yields of one cow's test days over the days of her lactation, together with the
 * average curve of her herd group. show_lactation() and clear() only set the data and ask for a
 * repaint; paintEvent() works everything out anew each time. It first finds the largest day and
 * yield, derives round axis steps from them, and then draws grid, herd curve, cow line and legend
 * through the same two coordinate functions.
 */
#include "ui/herd/lactation_chart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "constants.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

namespace {

const QColor kCow(0x16, 0xa3, 0x4a);
const QColor kHerd(0x25, 0x63, 0xeb);
const QColor kGrid(0xe2, 0xe8, 0xf0);
const QColor kText(0x47, 0x55, 0x69);

// A round step for an axis of `span` with about `ticks` marks.
double axis_step(double span, int ticks) {
    // `span` has to be above 0 for the logarithm. For a span of 300 and 8 ticks, raw is 37.5 and
    // power 10; 10 and 20 are too small, so the step is 50.
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power) return m * power;
    return 10 * power;
}

}  // namespace

LactationChart::LactationChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LactationChart"));
    setMinimumHeight(240);
}

void LactationChart::show_lactation(const analytics::Lactation& lactation, const analytics::HerdCurve& curve) {
    lactation_ = lactation;
    curve_ = curve;
    update();
}

void LactationChart::clear() {
    // The curve may stay, as a missing lactation alone is enough for the empty message.
    lactation_.reset();
    update();
}

void LactationChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    const QFontMetrics fm(font());
    // With a herd curve but no test days the chart is still drawn, showing the curve alone.
    if (!lactation_ || (lactation_->test_days.empty() && curve_.empty())) {
        p.setPen(kText);
        p.drawText(rect(), Qt::AlignCenter, shown_text(QStringLiteral("Нет контрольных доений")));
        return;
    }
    const auto& tests = lactation_->test_days;
    // The day axis covers at least the target length and grows for a longer lactation.
    int max_dim = LACTATION_TARGET_DAYS;
    // Starting at 1 keeps the yield axis above zero, which axis_step() and the division in y_of()
    // need.
    double max_yield = 1.0;
    for (const auto& t : tests) {
        max_dim = std::max(max_dim, t.dim);
        max_yield = std::max(max_yield, t.yield);
    }
    for (int d = 0; d <= LACTATION_TARGET_DAYS; d += 5) max_yield = std::max(max_yield, curve_.at(d));
    const double y_step = axis_step(max_yield, 5);
    // Rounds up to a whole step, so the highest point stays inside: a yield of 38 gives a step of
    // 10 and a top of 40.
    const double y_top = std::ceil(max_yield / y_step) * y_step;
    const double x_step = axis_step(max_dim, 8);

    const QString x_title = shown_text(QStringLiteral("Дни в лактации"));
    const QString y_title = shown_text(QStringLiteral("Удой, л"));
    const QRect plot = rect().adjusted(fm.horizontalAdvance(QStringLiteral("000.0")) + 14, fm.height() * 2 + 8,
                                       -16, -(fm.height() * 2 + 12));
    // In a very small widget the margins leave no useful room, so only the white background is
    // painted.
    if (plot.width() < 40 || plot.height() < 40) return;
    const auto x_of = [&](double dim) { return plot.left() + plot.width() * dim / max_dim; };
    // Pixels count downwards from the top, so a yield is measured up from the bottom edge.
    const auto y_of = [&](double yield) { return plot.bottom() - plot.height() * yield / y_top; };

    p.setPen(kText);
    // The small allowance keeps the top line when repeated adding of a step such as 0.2 ends
    // slightly above y_top.
    for (double y = 0; y <= y_top + 1e-9; y += y_step) {
        p.setPen(kGrid);
        p.drawLine(QPointF(plot.left(), y_of(y)), QPointF(plot.right(), y_of(y)));
        p.setPen(kText);
        p.drawText(QRectF(0, y_of(y) - fm.height() / 2.0, plot.left() - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(y, 'g', 4));
    }
    for (double x = 0; x <= max_dim + 1e-9; x += x_step)
        p.drawText(QRectF(x_of(x) - 30, plot.bottom() + 4, 60, fm.height()), Qt::AlignHCenter,
                   QString::number(x, 'g', 4));
    p.drawText(QRectF(plot.left(), plot.bottom() + fm.height() + 6, plot.width(), fm.height()),
               Qt::AlignHCenter, x_title);
    p.drawText(QPointF(4, fm.ascent() + 2), y_title);
    p.drawRect(plot);

    if (!curve_.empty()) {
        QPainterPath herd;
        // The curve ends at the target day even if the cow's tests stretch the axis further.
        for (int d = 0; d <= LACTATION_TARGET_DAYS; ++d) {
            const QPointF point(x_of(d), y_of(curve_.at(d)));
            d == 0 ? herd.moveTo(point) : herd.lineTo(point);
        }
        p.setPen(QPen(kHerd, 2, Qt::DashLine));
        p.drawPath(herd);
    }
    if (!tests.empty()) {
        QPainterPath cow;
        for (std::size_t i = 0; i < tests.size(); ++i) {
            const QPointF point(x_of(tests[i].dim), y_of(tests[i].yield));
            i == 0 ? cow.moveTo(point) : cow.lineTo(point);
        }
        p.setPen(QPen(kCow, 2));
        p.drawPath(cow);
        // Set after the line is drawn, because drawPath() would fill the path's area with the
        // brush.
        p.setBrush(kCow);
        for (const auto& t : tests) p.drawEllipse(QPointF(x_of(t.dim), y_of(t.yield)), 3.5, 3.5);
    }

    // Legend above the plot.
    const QString cow_text = shown_text(QStringLiteral("Контрольные доения"));
    const QString herd_text = shown_text(QStringLiteral("Средняя кривая стада")) + QStringLiteral(", ") +
                              shown_text(QString::fromUtf8(analytics::group_text(lactation_->group())));
    int x = plot.left();
    const int y = fm.height() + 4;
    p.setPen(QPen(kCow, 2));
    p.drawLine(x, y + fm.height() / 2, x + 22, y + fm.height() / 2);
    p.setPen(kText);
    p.drawText(x + 28, y + fm.ascent(), cow_text);
    // The second entry starts after the measured width of the first text, so translations of any
    // length do not overlap it.
    x += 28 + fm.horizontalAdvance(cow_text) + 24;
    p.setPen(QPen(kHerd, 2, Qt::DashLine));
    p.drawLine(x, y + fm.height() / 2, x + 22, y + fm.height() / 2);
    p.setPen(kText);
    p.drawText(x + 28, y + fm.ascent(), curve_.empty() ? shown_text(QStringLiteral("Нет кривой стада для этой группы"))
                                                        : herd_text);
}

}  // namespace korvella
