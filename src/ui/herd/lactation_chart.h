#pragma once

#include <QWidget>
#include <optional>

#include "services/herd_analytics.h"

namespace korvella {

// One lactation's test days against days in milk, over the herd's average curve of its lactation
// group, to day 305 (or the last test day when later).
class LactationChart : public QWidget {
    Q_OBJECT
  public:
    explicit LactationChart(QWidget* parent = nullptr);

    void show_lactation(const analytics::Lactation& lactation, const analytics::HerdCurve& curve);
    void clear();

    const std::optional<analytics::Lactation>& lactation() const { return lactation_; }
    const analytics::HerdCurve& curve() const { return curve_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<analytics::Lactation> lactation_;
    analytics::HerdCurve curve_;
};

}  // namespace korvella
