#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class SettingsStore;

// The four values that name and authenticate this child PC: device id, six-digit pairing code, device secret
// (cloud) and LAN secret. Created on first use and never changed afterwards. The id and code come from the
// machine GUID when it can be read, so a PC keeps them after its settings were wiped; the secrets are random
// and kept only in protected form (SecretBox), never logged.
//
// Holds nothing but the settings handle: any number of instances agree because every read goes to the store.
class DeviceIdentityStore final {
public:
    explicit DeviceIdentityStore(SettingsStore& settings) : m_settings(&settings) {}
    // Opens the shared settings store and derives the id and code from the machine GUID when both are
    // missing.
    static QCoro::Task<DeviceIdentityStore> create();
    static QCoro::Task<DeviceIdentityStore> create(SettingsStore& settings);

    // Each getter creates and stores its value when none is stored yet.
    QString deviceId() const;
    QString pairingCode() const;
    // Empty only when the secret cannot be protected for storage (then there is no secret to hand out).
    QString deviceSecret() const;
    QString lanSecret() const;

    // Six-digit code derived from a text: the 31-based string hash of its UTF-16 code units, reduced
    // modulo 2^31 after every step, mapped into 100000 … 999999.
    static QString _codeFromId(const QString& id);
    // 32 characters drawn uniformly from [a-zA-Z0-9] with the system's secure generator.
    static QString _randomToken();
    static QString _randomPairingCode();

private:
    void stableIdentityStep() const;
    QString secret(const QString& key) const;

    SettingsStore* m_settings;
};
