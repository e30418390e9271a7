/*
 * Keeps an optional relay address override in a file-level variable that loadOverride sets. Every
 * relay address is derived from that override or from the built-in one. The lesson address uses
 * the content origin and ignores the override.
 */
#include "cloud_config.h"

#include "config.h"
#include "prefs_reload.h"
#include "settings_store.h"

#include <optional>

namespace {
std::optional<QString> g_override;
}

QCoro::Task<void> CloudConfig::loadOverride() {
    co_await loadOverride(SettingsStore::shared());
}

QCoro::Task<void> CloudConfig::loadOverride(SettingsStore& settings) {
    try {
        co_await PrefsReload::maybe(settings);
        const QString value =
            settings.getString(QStringLiteral("morvantel_cloud_url")).value_or(QString()).trimmed();
        // A value that is blank after trimming clears any earlier override.
        if (value.isEmpty())
            g_override.reset();
        else
            g_override = value;
    } catch (...) {
        // A store that cannot be read leaves the built-in address in force.
    }
}

QString CloudConfig::serverBaseUrl() {
    if (g_override && !g_override->trimmed().isEmpty())
        return g_override->trimmed();
    return Config::builtInCloudUrl();
}

QString CloudConfig::apiBase() {
    return serverBaseUrl() + QStringLiteral("/api/v1");
}

QString CloudConfig::healthUrl() {
    return serverBaseUrl() + QStringLiteral("/health");
}

bool CloudConfig::isConfigured() {
    const QString base = serverBaseUrl();
    // An empty base also counts as not configured.
    return !base.isEmpty() && !base.contains(QLatin1String("YOUR_VPS_IP"));
}

QString CloudConfig::lessonDetailUrl(qint64 id) {
    return Config::contentOrigin() + QStringLiteral("/api/lesson.php?id=") + QString::number(id);
}
