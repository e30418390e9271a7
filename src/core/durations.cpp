/*
 * Renders a minute count as Vietnamese hours and minutes. Zero or negative input short-circuits to
 * the zero text. Otherwise 90 splits into 1 and 30 and gives "1 giờ 30 phút", while 120 drops the
 * zero minutes and gives "2 giờ".
 */
#include "durations.h"

QString formatDuration(qint64 minutes) {
    if (minutes <= 0)
        return QStringLiteral("0 phút");
    const qint64 h = minutes / 60;
    const qint64 m = minutes % 60;
    if (h == 0)
        return QString::number(m) + QStringLiteral(" phút");
    if (m == 0)
        return QString::number(h) + QStringLiteral(" giờ");
    return QString::number(h) + QStringLiteral(" giờ ") + QString::number(m) + QStringLiteral(" phút");
}
