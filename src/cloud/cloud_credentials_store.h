#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class SettingsStore;

// The parent console's identity and access token on the cloud relay service. The identity is made once and
// never changes; the token is a credential and lives in the settings store only in protected form.
class CloudCredentialsStore final {
public:
    // The platform's device id, or an empty text when there is none.
    using DeviceIdSource = std::function<QString()>;

    explicit CloudCredentialsStore(SettingsStore& settings) : m_settings(&settings) {}

    // Opens the store and makes the parent identity when it is missing.
    static QCoro::Task<CloudCredentialsStore> create();
    static QCoro::Task<CloudCredentialsStore> create(SettingsStore& settings);
    static QCoro::Task<CloudCredentialsStore> create(SettingsStore& settings, DeviceIdSource deviceId);

    // Empty only when the stored identity was removed after create().
    QString parentId() const;
    // nullopt when there is none or it cannot be opened (another user's or a damaged value).
    std::optional<QString> parentToken() const;
    bool hasParentToken() const { return parentToken().has_value(); }
    // Stores the token protected; false (and nothing stored) when it cannot be protected.
    bool setParentToken(const QString& token);
    void clearParentToken();

private:
    SettingsStore* m_settings;
};
