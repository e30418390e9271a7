/*
 * Holds the parent identity and the access token in the settings store. create() reloads the
 * preferences, writes an identity once when none is stored, and seals a token still kept in plain
 * text. After that the identity is only read, and the token passes through SecretBox on every
 * write and read.
 */
#include "cloud_credentials_store.h"

#include "clock.h"
#include "log.h"
#include "prefs_reload.h"
#include "secret_box.h"
#include "settings_store.h"

#include <QSysInfo>

namespace {
const QString kClass = QStringLiteral("CloudCredentialsStore");
const QString kParentIdKey = QStringLiteral("morvantel_parent_id");
const QString kParentTokenKey = QStringLiteral("morvantel_parent_token");

// The machine's own id: on Windows the machine GUID, elsewhere the system's machine-id.
QString platformDeviceId() {
    return QString::fromLatin1(QSysInfo::machineUniqueId());
}
} // namespace

QCoro::Task<CloudCredentialsStore> CloudCredentialsStore::create() {
    co_return co_await create(SettingsStore::shared(), platformDeviceId);
}

QCoro::Task<CloudCredentialsStore> CloudCredentialsStore::create(SettingsStore& settings) {
    co_return co_await create(settings, platformDeviceId);
}

QCoro::Task<CloudCredentialsStore> CloudCredentialsStore::create(SettingsStore& settings,
                                                                 DeviceIdSource deviceId) {
    co_await PrefsReload::maybe(settings);
    // Only a missing key starts this; an identity that already exists, even an empty one, is kept.
    if (!settings.getString(kParentIdKey)) {
        // The fallback identity is parent_ plus the clock in milliseconds, for example
        // parent_123456. A device id of at least 8 characters after trimming replaces it as dev_
        // plus that id.
        QString candidate = QStringLiteral("parent_") + QString::number(Clock::current().nowMs());
        try {
            const QString id = deviceId ? deviceId().trimmed() : QString();
            if (id.size() >= 8)
                candidate = QStringLiteral("dev_") + id;
        } catch (...) {
            // Without a device id the time-based identity serves just as well.
        }
        settings.setString(kParentIdKey, candidate);
    }
    // A token written in the clear by an older build is sealed the first time it is seen.
    if (const auto stored = settings.getString(kParentTokenKey);
        stored && !SecretBox::looksProtected(*stored)) {
        const QString sealed = SecretBox::protect(*stored);
        // An empty sealed text means protection failed; the plain token is then left as it is, and
        // parentToken still returns it.
        if (!sealed.isEmpty())
            settings.setString(kParentTokenKey, sealed);
        else
            Log::write(kClass, QStringLiteral("Không bảo vệ được mã truy cập cũ"));
    }
    co_return CloudCredentialsStore(settings);
}

QString CloudCredentialsStore::parentId() const {
    return m_settings->getString(kParentIdKey).value_or(QString());
}

std::optional<QString> CloudCredentialsStore::parentToken() const {
    const auto stored = m_settings->getString(kParentTokenKey);
    if (!stored || stored->isEmpty())
        return std::nullopt;
    if (!SecretBox::looksProtected(*stored))
        return *stored; // legacy value that could not be sealed yet
    // A sealed value that cannot be opened, or that opens to an empty text, reads as no token.
    auto plain = SecretBox::unprotect(*stored);
    if (!plain || plain->isEmpty())
        return std::nullopt;
    return plain;
}

bool CloudCredentialsStore::setParentToken(const QString& token) {
    const QString sealed = SecretBox::protect(token);
    if (sealed.isEmpty()) {
        Log::write(kClass, QStringLiteral("Không bảo vệ được mã truy cập; không lưu"));
        return false;
    }
    // The result is whatever the store reports for the write.
    return m_settings->setString(kParentTokenKey, sealed);
}

void CloudCredentialsStore::clearParentToken() {
    m_settings->remove(kParentTokenKey);
}
