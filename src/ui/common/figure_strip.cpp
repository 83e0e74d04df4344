#include "ui/common/figure_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/common/widget_helpers.h"

namespace korvella {

FigureStrip::FigureStrip(const QString& title, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("FigureStrip"));
    setStyleSheet(QStringLiteral(
        "QFrame#FigureStrip { background: white; border: 1px solid #dbe2ea; border-radius: 10px; }"
        "QLabel#FigureStripTitle { color: #172033; font-size: 13px; font-weight: 700; }"
        "QLabel#FigureCaption { color: #64748b; font-size: 11px; }"
        "QLabel#FigureValue { color: #111827; font-size: 13px; font-weight: 800; }"
        "QLabel#FigureBasis { color: #94a3b8; font-size: 10px; }"));
    // The title at the left rather than above: a page keeps its room for the forms below on a
    // laptop screen.
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(12, 2, 12, 2);
    row_->setSpacing(18);
    auto* caption = new QLabel(title);
    caption->setObjectName(QStringLiteral("FigureStripTitle"));
    caption->setWordWrap(true);
    row_->addWidget(caption, 1);
}

void FigureStrip::set_figures(const std::vector<StripFigure>& figures) {
    // The same figures again keep their labels: a label given its own text again neither lays out
    // nor paints the page anew.
    if (figures.size() == values_.size()) {
        for (std::size_t i = 0; i < figures.size(); ++i) {
            captions_[i]->setText(shown_text(figures[i].caption));
            values_[i]->setText(shown_text(figures[i].value));
            bases_[i]->setText(shown_text(figures[i].basis));
        }
        return;
    }
    // The title stays; the figures after it are made anew.
    while (row_->count() > 1) {
        QLayoutItem* item = row_->takeAt(1);
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    captions_.clear();
    values_.clear();
    bases_.clear();
    const auto label = [](const QString& text, const char* name) {
        auto* l = new QLabel(text);
        l->setObjectName(QString::fromUtf8(name));
        return l;
    };
    for (const StripFigure& f : figures) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        captions_.push_back(label(shown_text(f.caption), "FigureCaption"));
        values_.push_back(label(shown_text(f.value), "FigureValue"));
        bases_.push_back(label(shown_text(f.basis), "FigureBasis"));
        for (QLabel* l : {captions_.back(), values_.back(), bases_.back()}) {
            l->setWordWrap(true);
            column->addWidget(l);
        }
        row_->addWidget(box, 1);
    }
}

QString basis_text(const char* word, int count) {
    return QString::fromUtf8(word) + QStringLiteral(": ") + QString::number(count);
}

QString figure_value(const std::optional<double>& value, const char* unit) {
    if (!value) return QStringLiteral("—");
    const QString number = QString::number(*value, 'f', 1);
    return *unit ? number + QStringLiteral(" ") + QString::fromUtf8(unit) : number;
}

}  // namespace korvella
