#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class SettingsStore;

// Where the cloud relay service and the content server are. The relay address can be replaced per user
// with the setting "morvantel_cloud_url", read once at start-up.
class CloudConfig final {
public:
    CloudConfig() = delete;

    // Reads "morvantel_cloud_url": a text that is not blank becomes the override (trimmed); anything else
    // leaves the built-in address in force.
    static QCoro::Task<void> loadOverride();
    static QCoro::Task<void> loadOverride(SettingsStore& settings);

    static QString serverBaseUrl();
    static QString apiBase();
    static QString healthUrl();
    // False while the address still holds the "YOUR_VPS_IP" placeholder of an unconfigured build.
    static bool isConfigured();
    static QString lessonDetailUrl(qint64 id);
};
