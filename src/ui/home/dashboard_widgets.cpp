/*
 * Draws the home page's metric cards, its two charts and the panel for a day without tasks.
 * Setting rows on a chart only stores them and asks for a repaint; the scaling happens in
 * paintEvent(), so a resize needs no new data. In the milk chart plot_area() depends on the width
 * of scale_label(), which depends on maximum(), so the margin follows the data. Both charts scale
 * to their largest value but never to less than 1, which keeps the divisions away from zero.
 */
#include "ui/home/dashboard_widgets.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/common/assets.h"
#include "ui/common/widget_helpers.h"

namespace korvella {
namespace {

// "15.06" of a stored "2024-06-15", the day first as on every other date of the program.
QString short_date(const QString& iso) {
    const QDate day = QDate::fromString(iso, Qt::ISODate);
    // Text that is no ISO date is shown as it stands.
    return day.isValid() ? day.toString(QStringLiteral("dd.MM")) : iso;
}

}  // namespace

// The accent has to be "#rrggbb", as its first character is cut off for the icon's tint: "#73c38d"
// gives "#3373c38d", with alpha 51 of 255, a fifth.
DashboardCard::DashboardCard(const QString& title, const QString& accent, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Card"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 14, 18, 14);

    auto* strip = new QFrame;
    strip->setFixedWidth(6);
    strip->setStyleSheet(QStringLiteral("background: ") + accent + QStringLiteral("; border-radius: 3px;"));
    layout->addWidget(strip);

    icon_ = new QLabel;
    icon_->setObjectName(QStringLiteral("MetricIcon"));
    icon_->setFixedSize(62, 62);
    icon_->setAlignment(Qt::AlignCenter);
    // A light tint of the accent. Qt reads eight hex digits as alpha first, so "#73c38d33" would be
    // an opaque brown: the alpha goes in front.
    icon_->setStyleSheet(QStringLiteral("background: #33") + accent.mid(1) + QStringLiteral(";"));
    layout->addWidget(icon_);

    auto* column = new QVBoxLayout;
    value_ = new QLabel(QStringLiteral("0"));
    value_->setObjectName(QStringLiteral("CardValue"));
    title_ = new QLabel(title);
    title_->setObjectName(QStringLiteral("CardTitle"));
    title_->setWordWrap(true);
    column->addWidget(value_);
    column->addWidget(title_);
    layout->addLayout(column, 1);
}

void DashboardCard::set_picture(const QImage& picture) { icon_->setPixmap(QPixmap::fromImage(picture)); }

MilkTrendCanvas::MilkTrendCanvas(QWidget* parent) : QWidget(parent) { setMinimumHeight(145); }

void MilkTrendCanvas::set_rows(const std::vector<Row>& rows) {
    points_.clear();
    points_.reserve(rows.size());
    for (const Row& row : rows)
        points_.push_back({QString::fromStdString(row.text("event_date")), row.real("total_milk")});
    update();
}

double MilkTrendCanvas::maximum() const {
    double maximum = 1.0;
    for (const MilkPoint& point : points_) maximum = std::max(maximum, point.litres);
    return maximum;
}

QString MilkTrendCanvas::scale_label() const {
    // Rounded for the text only: at a maximum of 34.6 the label says 35, while the line is still
    // scaled by 34.6.
    return QString::number(std::llround(maximum())) + QStringLiteral(" ") + shown_text(QStringLiteral("л"));
}

QRectF MilkTrendCanvas::plot_area() const {
    // The margin grows with the label: a text 50 pixels wide puts the plot at 64, and the label's
    // area ends at 56.
    const double left = std::max(42, fontMetrics().horizontalAdvance(scale_label()) + 14);
    const double top = 12;
    // Of the 38 pixels taken off the height, 12 lie above the plot and 26 below, where the dates
    // need 25. At the minimum height of 145 the plot runs from 12 to 119. The floor of 40 keeps
    // the size positive in a very small widget.
    return {left, top, std::max(width() - left - 20, 40.0), std::max(height() - 38.0, 40.0)};
}

QRectF MilkTrendCanvas::scale_label_area() const {
    const QRectF plot = plot_area();
    // Reaches 10 pixels to either side of the plot's top, so the centred text sits level with the
    // top grid line.
    return {0, plot.top() - 10, plot.left() - 8, 20};
}

void MilkTrendCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = plot_area();
    const double left = plot.left();
    const double top = plot.top();
    const double width = plot.width();
    const double height = plot.height();
    const double bottom = top + height;
    const double right = left + width;

    p.setPen(QPen(QColor(QStringLiteral("#eadfd3")), 1));
    // Drawn before the check for no data, so that an empty chart keeps its grid: four lines around
    // three equal bands.
    for (int i = 0; i <= 3; ++i) {
        const double y = top + height * i / 3;
        p.drawLine(QPointF(left, y), QPointF(right, y));
    }
    if (points_.empty()) {
        p.setPen(QColor(QStringLiteral("#7a8791")));
        // Painted texts are no widget texts: the window's translation never reaches them.
        p.drawText(QRectF(left, top, width, height), Qt::AlignCenter,
                   shown_text(QStringLiteral("Нет данных за последние дни")));
        return;
    }

    const double maximum = this->maximum();
    const auto n = points_.size();
    QPolygonF line;
    for (std::size_t i = 0; i < n; ++i) {
        // The first point stands on the left edge and the last on the right: five points over 400
        // pixels are 100 apart. A single point would divide by n - 1 = 0, so it goes to the left
        // edge.
        const double x = n == 1 ? left : left + width * static_cast<double>(i) / static_cast<double>(n - 1);
        line << QPointF(x, bottom - height * points_[i].litres / maximum);
    }
    if (n > 1) {
        // The line is closed down to the base under its two ends. This shape is painted first, so
        // that the line and its dots lie over the fill.
        QPolygonF area = line;
        area << QPointF(line.back().x(), bottom) << QPointF(line.front().x(), bottom);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(115, 195, 141, 55));
        p.drawPolygon(area);
    }
    const QColor green(QStringLiteral("#48a96a"));
    p.setPen(QPen(green, 3));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
    p.setBrush(green);
    for (const QPointF& point : line) p.drawEllipse(point, 3.5, 3.5);

    p.setPen(QColor(QStringLiteral("#667580")));
    p.drawText(QRectF(left, bottom + 5, 90, 20), Qt::AlignLeft | Qt::AlignVCenter,
               short_date(points_.front().date));
    p.drawText(QRectF(right - 90, bottom + 5, 90, 20), Qt::AlignRight | Qt::AlignVCenter,
               short_date(points_.back().date));
    p.setPen(QColor(QStringLiteral("#18344a")));
    p.drawText(scale_label_area(), Qt::AlignRight | Qt::AlignVCenter, scale_label());
}

HerdStatusCanvas::HerdStatusCanvas(QWidget* parent) : QWidget(parent) { setMinimumHeight(145); }

void HerdStatusCanvas::set_rows(std::vector<HerdBar> bars) {
    bars_ = std::move(bars);
    update();
}

void HerdStatusCanvas::paintEvent(QPaintEvent*) {
    if (bars_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    std::int64_t maximum = 1;
    for (const HerdBar& bar : bars_) maximum = std::max(maximum, bar.value);
    // A row uses 28 pixels: 18 for the text, then the bar from 20 to 28. Four bars in a height of
    // 145 get (145 - 8) / 4 = 34.25 each.
    const double row_height = std::max((height() - 8.0) / static_cast<double>(bars_.size()), 30.0);
    const double w = width();
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const HerdBar& bar = bars_[i];
        const double top = 4 + static_cast<double>(i) * row_height;
        p.setPen(QColor(QStringLiteral("#18344a")));
        p.drawText(QRectF(0, top, w - 36, 18), Qt::AlignLeft | Qt::AlignVCenter, shown_text(bar.label));
        p.drawText(QRectF(w - 36, top, 36, 18), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(bar.value));
        p.setPen(Qt::NoPen);
        // The pale track spans the full width and the coloured bar goes over it: a value of 5
        // against a maximum of 20 fills a quarter.
        p.setBrush(QColor(QStringLiteral("#eee7de")));
        p.drawRoundedRect(QRectF(0, top + 20, w, 8), 4, 4);
        p.setBrush(QColor(bar.colour));
        p.drawRoundedRect(
            QRectF(0, top + 20, w * static_cast<double>(bar.value) / static_cast<double>(maximum), 8), 4, 4);
    }
}

const DashboardCardSpec DASHBOARD_CARDS[4] = {
    {"cows", "Всего коров", "cow_icon_v1.png", "#73c38d"},
    {"calves", "Всего телят", "calf_icon_v1.png", "#ef91ad"},
    {"milk", "Молоко за сутки", "milk_drop.svg", "#f1b84a"},
    {"problems", "Требуют внимания", "attention.svg", "#ef6b62"},
};

// The panel is returned without a parent, so the caller has to place or own it. Adding the canvas
// to the layout makes the panel its parent.
QFrame* chart_panel(const QString& title, QWidget* canvas) {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("ChartPanel"));
    auto* layout = new QVBoxLayout(panel);
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("ChartTitle"));
    layout->addWidget(label);
    layout->addWidget(canvas);
    return panel;
}

EmptyTasksState::EmptyTasksState(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("EmptyState"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(30, 18, 30, 18);
    picture_ = new QLabel;
    picture_->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture_, 1);
    auto* column = new QVBoxLayout;
    column->addStretch(1);
    auto* title = new QLabel(QStringLiteral("На сегодня задач нет"));
    title->setObjectName(QStringLiteral("EmptyTitle"));
    auto* note = new QLabel(QStringLiteral("Стадо под контролем. Новые напоминания появятся здесь."));
    note->setObjectName(QStringLiteral("EmptyNote"));
    note->setWordWrap(true);
    column->addWidget(title);
    column->addWidget(note);
    column->addStretch(1);
    layout->addLayout(column, 1);
}

void EmptyTasksState::load_picture() {
    if (picture_loaded_) return;
    // Set before the read, so a picture that cannot be read is not tried again; the label then
    // stays empty.
    picture_loaded_ = true;
    const QImage picture =
        read_asset_picture(ui_assets_dir(), QStringLiteral("ui/farm_hero_v1.png"), QSize(360, 235));
    if (!picture.isNull()) picture_->setPixmap(QPixmap::fromImage(picture));
}

}  // namespace korvella
