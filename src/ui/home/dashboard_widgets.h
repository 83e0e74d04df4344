#pragma once

#include <QFrame>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QTableView>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "data/value.h"

namespace korvella {

// A metric card of the home page: accent strip, icon square, value above title.
class DashboardCard : public QFrame {
    Q_OBJECT
  public:
    explicit DashboardCard(const QString& title, const QString& accent = QStringLiteral("#73c38d"),
                           QWidget* parent = nullptr);
    // Shows the card's picture in its icon square.
    void set_picture(const QImage& picture);

    QLabel* value() const { return value_; }
    QLabel* title() const { return title_; }
    QLabel* icon() const { return icon_; }

  private:
    QLabel* value_;
    QLabel* title_;
    QLabel* icon_;
};

struct MilkPoint {
    QString date;  // ISO
    double litres = 0;
};

// The farm's daily milk of the last recorded days as a filled line; points stand evenly spaced.
class MilkTrendCanvas : public QWidget {
    Q_OBJECT
  public:
    explicit MilkTrendCanvas(QWidget* parent = nullptr);
    // Rows with `event_date` and `total_milk`, oldest first; a missing total counts as 0.
    void set_rows(const std::vector<Row>& rows);
    const std::vector<MilkPoint>& points() const { return points_; }

    // The scale's top label ("35 л") and where it and the plot go: the label in the margin left of
    // the plot, so the line never runs through it.
    QString scale_label() const;
    QRectF scale_label_area() const;
    QRectF plot_area() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double maximum() const;

    std::vector<MilkPoint> points_;
};

struct HerdBar {
    QString label;
    std::int64_t value = 0;
    QString colour;
};

// The state of the herd as labelled horizontal bars on a common scale.
class HerdStatusCanvas : public QWidget {
    Q_OBJECT
  public:
    explicit HerdStatusCanvas(QWidget* parent = nullptr);
    void set_rows(std::vector<HerdBar> bars);
    const std::vector<HerdBar>& bars() const { return bars_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<HerdBar> bars_;
};

// What the home page shows instead of the task table when nothing is due today. Its picture is
// read the first time it is needed: a farm with tasks every day never shows it.
class EmptyTasksState : public QFrame {
    Q_OBJECT
  public:
    explicit EmptyTasksState(QWidget* parent = nullptr);
    void load_picture();

  private:
    QLabel* picture_;
    bool picture_loaded_ = false;
};

// The home page's widgets that its refresh fills; they belong to the page.
struct DashboardWidgets {
    QHash<QString, QPointer<DashboardCard>> cards;  // "cows", "calves", "milk", "problems"
    QPointer<MilkTrendCanvas> milk_chart;
    QPointer<HerdStatusCanvas> herd_chart;
    QPointer<QLabel> reminder_count;
    QPointer<QStackedWidget> reminder_stack;
    QPointer<EmptyTasksState> empty_state;
    QPointer<QTableView> reminder_table;  // over a TaskTableModel
};

// The metric cards, left to right: key, title, image of the interface images, accent.
struct DashboardCardSpec {
    const char* key;
    const char* title;
    const char* image;
    const char* accent;
};
extern const DashboardCardSpec DASHBOARD_CARDS[4];

// A white panel with a title above a chart.
QFrame* chart_panel(const QString& title, QWidget* canvas);

}  // namespace korvella
