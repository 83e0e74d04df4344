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
        "QLabel#FigureCaption { color: #64748b; font-size: 12px; }"
        "QLabel#FigureValue { color: #111827; font-size: 18px; font-weight: 800; }"
        "QLabel#FigureBasis { color: #94a3b8; font-size: 11px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(4);
    auto* caption = new QLabel(title);
    caption->setObjectName(QStringLiteral("FigureStripTitle"));
    layout->addWidget(caption);
    row_ = new QHBoxLayout;
    row_->setSpacing(18);
    layout->addLayout(row_);
}

void FigureStrip::set_figures(const std::vector<StripFigure>& figures) {
    while (QLayoutItem* item = row_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    values_.clear();
    bases_.clear();
    for (const StripFigure& f : figures) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        const std::pair<const char*, QString> parts[] = {
            {"FigureCaption", shown_text(f.caption)}, {"FigureValue", shown_text(f.value)},
            {"FigureBasis", shown_text(f.basis)}};
        for (const auto& [name, text] : parts) {
            auto* label = new QLabel(text);
            label->setObjectName(QString::fromUtf8(name));
            label->setWordWrap(true);
            column->addWidget(label);
            if (std::string_view(name) == "FigureValue") values_.push_back(label);
            if (std::string_view(name) == "FigureBasis") bases_.push_back(label);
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
