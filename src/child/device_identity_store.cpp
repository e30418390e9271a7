#include "device_identity_store.h"

#include "clock.h"
#include "log.h"
#include "prefs_reload.h"
#include "secret_box.h"
#include "settings_store.h"
#include "win_native.h"

#include <QRandomGenerator>
#include <limits>
#include <optional>

namespace {
const QString kClass = QStringLiteral("DeviceIdentityStore");
const QString kDeviceIdKey = QStringLiteral("morvantel_device_id");
const QString kPairingCodeKey = QStringLiteral("morvantel_pairing_code");
const QString kDeviceSecretKey = QStringLiteral("morvantel_device_secret");
const QString kLanSecretKey = QStringLiteral("morvantel_lan_secret");
const QString kAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

// A uniform integer in [0, bound): draws above the largest multiple of bound are thrown back, so no value is
// favoured (a plain modulo or scaling of 32 random bits is very slightly uneven).
quint32 uniformBelow(quint32 bound) {
    const quint32 limit = std::numeric_limits<quint32>::max() - std::numeric_limits<quint32>::max() % bound;
    for (;;) {
        const quint32 v = QRandomGenerator::system()->generate();
        if (v < limit)
            return v % bound;
    }
}

std::optional<QString> storedText(const SettingsStore& s, const QString& key) {
    auto v = s.getString(key);
    if (v && v->isEmpty())
        return std::nullopt;
    return v;
}
} // namespace

QCoro::Task<DeviceIdentityStore> DeviceIdentityStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<DeviceIdentityStore> DeviceIdentityStore::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    DeviceIdentityStore store(settings);
    store.stableIdentityStep();
    co_return store;
}

void DeviceIdentityStore::stableIdentityStep() const {
    const bool hasCode = storedText(*m_settings, kPairingCodeKey).has_value();
    const bool hasId = storedText(*m_settings, kDeviceIdKey).has_value();
    if (hasCode && hasId)
        return;
    const QString guid = WinNative::instance().machineGuid().trimmed();
    if (guid.size() < 8)
        return; // the getters fall back to the time-based id and a random code
    if (!hasId)
        m_settings->setString(kDeviceIdKey, QStringLiteral("child_dev_") + guid);
    if (!hasCode)
        m_settings->setString(kPairingCodeKey, _codeFromId(guid));
}

QString DeviceIdentityStore::deviceId() const {
    if (auto v = storedText(*m_settings, kDeviceIdKey))
        return *v;
    const QString id = QStringLiteral("child_") + QString::number(Clock::current().nowMs());
    m_settings->setString(kDeviceIdKey, id);
    return id;
}

QString DeviceIdentityStore::pairingCode() const {
    if (auto v = storedText(*m_settings, kPairingCodeKey))
        return *v;
    const QString code = _randomPairingCode();
    m_settings->setString(kPairingCodeKey, code);
    return code;
}

QString DeviceIdentityStore::deviceSecret() const {
    return secret(kDeviceSecretKey);
}

QString DeviceIdentityStore::lanSecret() const {
    return secret(kLanSecretKey);
}

QString DeviceIdentityStore::secret(const QString& key) const {
    if (auto stored = storedText(*m_settings, key)) {
        if (!SecretBox::looksProtected(*stored)) {
            // Kept in the clear by an older build: keep the value (linked parents hold it) but seal it now.
            const QString sealed = SecretBox::protect(*stored);
            if (!sealed.isEmpty())
                m_settings->setString(key, sealed);
            return *stored;
        }
        if (auto plain = SecretBox::unprotect(*stored); plain && !plain->isEmpty())
            return *plain;
        // Sealed with a key this user no longer has: nobody can present that secret again, so a new one
        // takes its place exactly as if none had been stored.
        Log::write(kClass,
                   QStringLiteral("Không mở được bí mật đã lưu (") + key + QStringLiteral("), tạo mới."));
    }
    const QString fresh = _randomToken();
    const QString sealed = SecretBox::protect(fresh);
    if (sealed.isEmpty()) {
        // Handing out a secret that is not stored would give every caller a different one.
        Log::write(kClass, QStringLiteral("Không lưu được bí mật (") + key + QStringLiteral(")."));
        return {};
    }
    m_settings->setString(key, sealed);
    return fresh;
}

QString DeviceIdentityStore::_codeFromId(const QString& id) {
    quint64 h = 0;
    for (const QChar c : id)
        h = (h * 31 + c.unicode()) % (quint64(1) << 31);
    return QString::number(h % 900000 + 100000);
}

QString DeviceIdentityStore::_randomToken() {
    QString token;
    token.reserve(32);
    for (int i = 0; i < 32; ++i)
        token.append(
            kAlphabet.at(static_cast<qsizetype>(uniformBelow(static_cast<quint32>(kAlphabet.size())))));
    return token;
}

QString DeviceIdentityStore::_randomPairingCode() {
    return QString::number(uniformBelow(900000) + 100000);
}
