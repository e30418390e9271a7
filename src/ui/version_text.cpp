/*
 * Builds the shown version label from the configured version and build number; a blank version
 * shows as 0.0.0.
 */
#include "version_text.h"

#include "config.h"

QString appVersionText() {
    QString version = Config::version().trimmed();
    if (version.isEmpty())
        version = QStringLiteral("0.0.0");
    return QStringLiteral("v") + version + QStringLiteral(" (build ") +
           QString::number(Config::buildNumber()) + QLatin1Char(')');
}
