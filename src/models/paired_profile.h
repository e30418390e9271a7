#pragma once

#include "ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// A child PC this parent console has been linked with. Values are fixed once made; the with… methods give a
// changed copy.
class PairedProfile final {
public:
    static constexpr int kDefaultLanPort = 7291;

    PairedProfile(const QString& childId, const QDateTime& linkedAt)
        : m_childId(childId), m_linkedAt(linkedAt) {}

    QString childId() const { return m_childId; }
    QString childName() const { return m_childName; }
    // "cloud" (reached through the relay) or "lan".
    QString connectionMode() const { return m_connectionMode; }
    std::optional<QString> pairingCode() const { return m_pairingCode; }
    std::optional<QString> lastLanIp() const { return m_lastLanIp; }
    int lastLanPort() const { return m_lastLanPort; }
    std::optional<QString> lanSecret() const { return m_lanSecret; }
    QDateTime linkedAt() const { return m_linkedAt; }
    std::optional<QDateTime> lastSeenAt() const { return m_lastSeenAt; }

    [[nodiscard]] PairedProfile withChildName(const QString& v) const {
        return changed(&PairedProfile::m_childName, v);
    }
    [[nodiscard]] PairedProfile withConnectionMode(const QString& v) const {
        return changed(&PairedProfile::m_connectionMode, v);
    }
    [[nodiscard]] PairedProfile withPairingCode(const std::optional<QString>& v) const {
        return changed(&PairedProfile::m_pairingCode, v);
    }
    [[nodiscard]] PairedProfile withLastLanIp(const std::optional<QString>& v) const {
        return changed(&PairedProfile::m_lastLanIp, v);
    }
    [[nodiscard]] PairedProfile withLastLanPort(int v) const {
        return changed(&PairedProfile::m_lastLanPort, v);
    }
    [[nodiscard]] PairedProfile withLanSecret(const std::optional<QString>& v) const {
        return changed(&PairedProfile::m_lanSecret, v);
    }
    [[nodiscard]] PairedProfile withLinkedAt(const QDateTime& v) const {
        return changed(&PairedProfile::m_linkedAt, v);
    }
    [[nodiscard]] PairedProfile withLastSeenAt(const std::optional<QDateTime>& v) const {
        return changed(&PairedProfile::m_lastSeenAt, v);
    }

    // The optional keys are written only when set; date-times in the extended ISO 8601 form with
    // milliseconds. The secret is written as held: the store seals it before the JSON reaches the disk.
    OrderedJson toJson() const;
    // nullopt when "childId" or "linkedAt" is missing, a date-time cannot be parsed or a key has the wrong
    // type.
    static std::optional<PairedProfile> fromJson(const QJsonObject& json, QString* error = nullptr);

    friend bool operator==(const PairedProfile&, const PairedProfile&) = default;

private:
    template <typename T> PairedProfile changed(T PairedProfile::*member, const T& value) const {
        PairedProfile copy = *this;
        copy.*member = value;
        return copy;
    }

    QString m_childId;
    QString m_childName = QStringLiteral("Bé");
    QString m_connectionMode = QStringLiteral("cloud");
    std::optional<QString> m_pairingCode;
    std::optional<QString> m_lastLanIp;
    int m_lastLanPort = kDefaultLanPort;
    std::optional<QString> m_lanSecret;
    QDateTime m_linkedAt;
    std::optional<QDateTime> m_lastSeenAt;
};
