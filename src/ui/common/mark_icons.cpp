/*
 * Draws up to two 16-pixel SVG marks side by side into one icon, at normal and double resolution.
 * The combinations are rendered on the first call that has a mark set and shared from then on, so
 * the GUI application must already exist.
 */
#include "ui/common/mark_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <array>

namespace korvella {
namespace {

constexpr int kSide = 16;
constexpr int kGap = 3;

QIcon compose(bool problematic, bool withdrawal) {
    std::array<const char*, 2> files{};
    int count = 0;
    if (problematic) files[static_cast<std::size_t>(count++)] = ":/ui/mark_problem.svg";
    if (withdrawal) files[static_cast<std::size_t>(count++)] = ":/ui/mark_withdrawal.svg";
    QIcon icon;
    for (const qreal scale : {1.0, 2.0}) {
        // One mark gives 16x16 and two give 35x16 (2 * 16 + 3); at scale 2 the latter holds 70x32
        // device pixels, while the pixel ratio lets the painter keep the same coordinates.
        QPixmap pixmap(QSize(count * kSide + (count - 1) * kGap, kSide) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        for (int i = 0; i < count; ++i) {
            QSvgRenderer picture(QString::fromLatin1(files[static_cast<std::size_t>(i)]));
            picture.render(&painter, QRectF(i * (kSide + kGap), 0, kSide, kSide));
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

QIcon marks_icon(bool problematic, bool withdrawal) {
    if (!problematic && !withdrawal) return {};
    // Four possible pictures, drawn once each.
    static const std::array<QIcon, 3> icons = {compose(true, false), compose(false, true), compose(true, true)};
    // The index follows the order of the initialisers above: problem 0, withdrawal 1, both 2.
    return icons[static_cast<std::size_t>(problematic && withdrawal ? 2 : withdrawal ? 1 : 0)];
}

}  // namespace korvella
