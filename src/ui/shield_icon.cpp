/*
 * Paints the program's mark: a teal gradient shield with a white tick, drawn on a 64-unit grid
 * that is scaled to any square size. icon packs several of these renderings into one QIcon.
 */
#include "shield_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ShieldIcon {

QImage image(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // For example, size 16 gives a factor of 0.25, so the 6.5-unit tick stroke becomes about 1.6
    // pixels wide.
    p.scale(size / 64.0, size / 64.0);

    QPainterPath shield;
    shield.moveTo(32, 3);
    shield.cubicTo(40, 8, 48, 10, 57, 10);
    shield.cubicTo(57, 36, 50, 51, 32, 61);
    shield.cubicTo(14, 51, 7, 36, 7, 10);
    shield.cubicTo(16, 10, 24, 8, 32, 3);
    shield.closeSubpath();

    // A vertical gradient from the top of the shield at y 3 to its bottom at y 61, going from
    // lighter teal to darker teal.
    QLinearGradient fill(0, 3, 0, 61);
    fill.setColorAt(0, QColor(0x26, 0xa6, 0x9a));
    fill.setColorAt(1, QColor(0x00, 0x69, 0x5c));
    p.setPen(QPen(QColor(0x00, 0x4d, 0x40), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(shield);

    QPainterPath tick;
    tick.moveTo(20, 32);
    tick.lineTo(29, 41);
    tick.lineTo(45, 23);
    p.setPen(QPen(Qt::white, 6.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    return img;
}

QIcon icon() {
    QIcon result;
    // Each size is painted separately rather than scaled from one bitmap, so every entry is drawn
    // at its own resolution.
    for (const int size : {16, 18, 20, 24, 32, 48, 64, 128, 256})
        result.addPixmap(QPixmap::fromImage(image(size)));
    return result;
}

} // namespace ShieldIcon
