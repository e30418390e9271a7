/*
 * Turns image ids into small line icons painted at run time. requestImage splits the id into a
 * name and a hex colour, picks an edge length from the requested size, and passes them to draw.
 * draw paints on a transparent square image, scaled so that every coordinate is given on a 24-unit
 * grid. The name "shield" goes to ShieldIcon and ignores the colour. The other names stroke paths
 * with the shared round pen, using helpers for filled arrow heads, the shield outline and the eye;
 * a name that matches nothing returns the empty transparent image.
 */
#include "icon_provider.h"

#include "shield_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Every icon is drawn on a 24 × 24 grid with round 2-unit strokes, the usual weight of toolbar icons.
QPen strokePen(const QColor& color, qreal width = 2.0) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Fills a triangle with its point at tip, aimed along angleDeg in screen coordinates where y grows
// downward, so 90 points down and 180 points left. back steps 5 units against that direction and
// side steps 3.5 units across it. For example, angle 0 at (20.5, 8) gives the corners (15.5, 11.5)
// and (15.5, 4.5).
void arrowHead(QPainter& p, QPointF tip, qreal angleDeg, const QColor& color) {
    const qreal a = qDegreesToRadians(angleDeg);
    const QPointF back(-std::cos(a) * 5.0, -std::sin(a) * 5.0);
    const QPointF side(-std::sin(a) * 3.5, std::cos(a) * 3.5);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip + back + side);
    head.lineTo(tip + back - side);
    head.closeSubpath();
    p.setPen(strokePen(color, 1.0));
    p.setBrush(color);
    p.drawPath(head);
    // The brush is reset so later strokes are not filled, but the pen stays 1 unit wide, so a
    // caller that draws more afterwards must set the stroke pen again.
    p.setBrush(Qt::NoBrush);
}

// Symmetric about x = 12: it runs from the top point (12, 2.5) down the right side to the bottom
// point (12, 21.5) and back up the left side.
QPainterPath shieldOutline() {
    QPainterPath path;
    path.moveTo(12, 2.5);
    path.cubicTo(15, 4.3, 18, 5, 20.5, 5);
    path.cubicTo(20.5, 13.5, 17.5, 18.5, 12, 21.5);
    path.cubicTo(6.5, 18.5, 3.5, 13.5, 3.5, 5);
    path.cubicTo(6, 5, 9, 4.3, 12, 2.5);
    path.closeSubpath();
    return path;
}

// Two quadratic curves between the corners (2, 12) and (22, 12), one bending up and one down
// through control points 10 units away, form the lid around a pupil of radius 3.2. It sets the
// 2-unit pen itself.
void drawEye(QPainter& p, const QColor& color) {
    QPainterPath lid;
    lid.moveTo(2, 12);
    lid.quadTo(12, 2, 22, 12);
    lid.quadTo(12, 22, 2, 12);
    p.setPen(strokePen(color));
    p.drawPath(lid);
    p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
}

} // namespace

QImage IconProvider::draw(const QString& name, const QColor& color, int size) {
    if (name == QLatin1String("shield"))
        return ShieldIcon::image(size);
    // Premultiplied ARGB filled with transparent, so every pixel no shape touches stays clear.
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // For example, size 48 gives a factor of 2: the 2-unit pen becomes 4 pixels wide and the
    // centre (12, 12) lands at (24, 24).
    p.scale(size / 24.0, size / 24.0);
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);

    if (name == QLatin1String("refresh")) {
        // Qt arc angles are in sixteenths of a degree, counted counterclockwise from three
        // o'clock. This call draws 290 degrees starting at 60, which leaves a gap at the upper
        // right where the arrow head sits.
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 290 * 16);
        arrowHead(p, QPointF(17.5, 4.2), -10, color);
    } else if (name == QLatin1String("security")) {
        p.drawPath(shieldOutline());
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
    } else if (name == QLatin1String("minimize")) {
        p.drawLine(QPointF(12, 3.5), QPointF(12, 13));
        arrowHead(p, QPointF(12, 16), 90, color);
        // arrowHead left a 1-unit pen, so the 2-unit stroke is restored before the base line.
        p.setPen(strokePen(color));
        p.drawLine(QPointF(4.5, 20), QPointF(19.5, 20));
    } else if (name == QLatin1String("swap")) {
        p.drawLine(QPointF(4, 8), QPointF(17, 8));
        arrowHead(p, QPointF(20.5, 8), 0, color);
        // Same pen restore as above, before the second shaft.
        p.setPen(strokePen(color));
        p.drawLine(QPointF(20, 16), QPointF(7, 16));
        arrowHead(p, QPointF(3.5, 16), 180, color);
    } else if (name == QLatin1String("power")) {
        p.drawArc(QRectF(4, 5, 16, 16), 125 * 16, 290 * 16);
        p.drawLine(QPointF(12, 2.5), QPointF(12, 11.5));
    } else if (name == QLatin1String("eye")) {
        drawEye(p, color);
    } else if (name == QLatin1String("eye_off")) {
        drawEye(p, color);
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
    } else if (name == QLatin1String("lock")) {
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
        // The upper half of an 8 × 11 ellipse centred at y 9.5 forms the shackle. Its ends at x 8
        // and 16 are joined to the top of the body at y 10.5 by the two short lines.
        p.drawArc(QRectF(8, 4, 8, 11), 0, 180 * 16);
        p.drawLine(QPointF(8, 9.5), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 9.5), QPointF(16, 10.5));
        // The brush is set so the keyhole dot is filled. It is not reset because nothing is drawn
        // after it.
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 15.5), 1.2, 1.2);
    } else if (name == QLatin1String("check")) {
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        QPainterPath tick;
        tick.moveTo(7.5, 12.5);
        tick.lineTo(10.5, 15.5);
        tick.lineTo(16.5, 9);
        p.drawPath(tick);
    } else if (name == QLatin1String("error")) {
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 16.6), 0.9, 0.9);
    } else if (name == QLatin1String("school")) {
        QPainterPath cap;
        cap.moveTo(2, 9.5);
        cap.lineTo(12, 4.5);
        cap.lineTo(22, 9.5);
        cap.lineTo(12, 14.5);
        cap.closeSubpath();
        p.drawPath(cap);
        p.drawLine(QPointF(6, 11.5), QPointF(6, 16.5));
        p.drawArc(QRectF(6, 12, 12, 8), 180 * 16, 180 * 16);
        p.drawLine(QPointF(18, 11.5), QPointF(18, 16.5));
    } else if (name == QLatin1String("timer")) {
        p.drawEllipse(QPointF(12, 13), 8, 8);
        p.drawLine(QPointF(12, 13), QPointF(12, 8.5));
        p.drawLine(QPointF(9.5, 2.5), QPointF(14.5, 2.5));
    }
    return img;
}

// For example, "refresh/ffffff" gives the name refresh in white. With no hex part the colour is
// dark grey; a hex part QColor cannot parse falls back to black. The edge is the larger requested
// dimension, or 48 when neither is positive. When size is given it receives the real image size.
QImage IconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // section returns the whole id when it has no slash, and then the hex part comes back empty.
    const QString name = id.section(QLatin1Char('/'), 0, 0);
    const QString hex = id.section(QLatin1Char('/'), 1, 1);
    const QColor color = hex.isEmpty() ? QColor(0x42, 0x42, 0x42) : QColor(QLatin1Char('#') + hex);
    const int edge = std::max(requestedSize.width(), requestedSize.height());
    const QImage img = draw(name, color.isValid() ? color : QColor(Qt::black), edge > 0 ? edge : 48);
    if (size)
        *size = img.size();
    return img;
}
