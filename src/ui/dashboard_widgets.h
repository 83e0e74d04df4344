#pragma once

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QTableWidget>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "data/value.h"

namespace korvella {

// A metric card of the home page: accent strip, icon square, value above title.
class DashboardCard : public QFrame {
    Q_OBJECT
  public:
    // `image` is a file of the interface images ("cow_icon_v1.png"); empty for none.
    explicit DashboardCard(const QString& title, const QString& image = {},
                           const QString& accent = QStringLiteral("#73c38d"), QWidget* parent = nullptr);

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

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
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

// The home page's widgets that its refresh fills; they belong to the page.
struct DashboardWidgets {
    QHash<QString, QPointer<DashboardCard>> cards;  // "cows", "calves", "milk", "problems"
    QPointer<MilkTrendCanvas> milk_chart;
    QPointer<HerdStatusCanvas> herd_chart;
    QPointer<QLabel> reminder_count;
    QPointer<QStackedWidget> reminder_stack;
    QPointer<QTableWidget> reminder_table;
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
// What the home page shows instead of the task table when nothing is due today.
QFrame* empty_tasks_state();
// The read-only task table with its four columns.
QTableWidget* task_table();

// What the task table shows for a reminder kind; an unknown kind as its code.
QString reminder_task_name(const std::string& type);

}  // namespace korvella
