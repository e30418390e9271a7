#include "exe_name.h"

QString ExeName::fromImagePath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
    return (slash < 0 ? path : path.mid(slash + 1)).toLower();
}
