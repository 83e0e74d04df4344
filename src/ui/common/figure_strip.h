#pragma once

#include <QFrame>
#include <QString>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace korvella {

// One figure of a strip: what it is, its value and what it stands on ("Отёлов: 14"), in Russian.
struct StripFigure {
    QString caption;
    QString value;
    QString basis;
};

// A titled row of small figures with the number of animals or events each stands on.
class FigureStrip : public QFrame {
    Q_OBJECT
  public:
    explicit FigureStrip(const QString& title, QWidget* parent = nullptr);

    // Replaces the figures; their words are shown in the interface language.
    void set_figures(const std::vector<StripFigure>& figures);

    int count() const { return static_cast<int>(values_.size()); }
    QLabel* value_label(int i) const { return values_.at(static_cast<std::size_t>(i)); }
    QLabel* basis_label(int i) const { return bases_.at(static_cast<std::size_t>(i)); }

  private:
    QHBoxLayout* row_;
    std::vector<QLabel*> captions_;
    std::vector<QLabel*> values_;
    std::vector<QLabel*> bases_;
};

// "Отёлов: 14": a count after its Russian word.
QString basis_text(const char* word, int count);
// "384.0 дн." with one decimal and its Russian unit; "—" without a value.
QString figure_value(const std::optional<double>& value, const char* unit);

}  // namespace korvella
