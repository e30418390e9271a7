#include "system_tools.h"

#include <QtGlobal>

namespace {
std::optional<bool> g_override;
}

bool SystemTools::windowsToolsAvailable() {
    if (g_override)
        return *g_override;
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

void SystemTools::setWindowsToolsAvailable(std::optional<bool> available) {
    g_override = available;
}

QString SystemTools::psSingleQuoted(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return escaped;
}
