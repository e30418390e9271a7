/*
 * Writes a paired child profile to JSON and rebuilds it from stored JSON. childId and linkedAt are
 * required and go straight to the constructor. The other keys fall back to member defaults or stay
 * unset. A wrong-typed key or an unparsable date-time aborts the read with nullopt and the
 * message.
 */
#include "paired_profile.h"

#include "json_read.h"
#include "record_json.h"

OrderedJson PairedProfile::toJson() const {
    OrderedJson o = OrderedJson::object();
    o.insert(QStringLiteral("childId"), m_childId);
    o.insert(QStringLiteral("childName"), m_childName);
    o.insert(QStringLiteral("connectionMode"), m_connectionMode);
    // The optional keys are left out when unset. lastLanPort and linkedAt are always written.
    if (m_pairingCode)
        o.insert(QStringLiteral("pairingCode"), *m_pairingCode);
    if (m_lastLanIp)
        o.insert(QStringLiteral("lastLanIp"), *m_lastLanIp);
    o.insert(QStringLiteral("lastLanPort"), m_lastLanPort);
    if (m_lanSecret)
        o.insert(QStringLiteral("lanSecret"), *m_lanSecret);
    // Local times are written without a suffix and all others in UTC with a trailing Z, so the
    // parser reads each back in the same time spec.
    o.insert(QStringLiteral("linkedAt"), RecordJson::formatDateTime(m_linkedAt));
    if (m_lastSeenAt)
        o.insert(QStringLiteral("lastSeenAt"), RecordJson::formatDateTime(*m_lastSeenAt));
    return o;
}

std::optional<PairedProfile> PairedProfile::fromJson(const QJsonObject& json, QString* error) {
    try {
        PairedProfile p(Json::requireString(json, QStringLiteral("childId")),
                        RecordJson::requireDateTime(json, QStringLiteral("linkedAt")));
        p.m_childName = Json::optString(json, QStringLiteral("childName")).value_or(p.m_childName);
        p.m_connectionMode =
            Json::optString(json, QStringLiteral("connectionMode")).value_or(p.m_connectionMode);
        p.m_pairingCode = Json::optString(json, QStringLiteral("pairingCode"));
        p.m_lastLanIp = Json::optString(json, QStringLiteral("lastLanIp"));
        // A null port is treated like a missing one and keeps kDefaultLanPort. Any other value
        // must be a whole number that fits in int.
        if (json.contains(QStringLiteral("lastLanPort")) &&
            !json.value(QStringLiteral("lastLanPort")).isNull())
            p.m_lastLanPort = RecordJson::requireInt(json, QStringLiteral("lastLanPort"));
        p.m_lanSecret = Json::optString(json, QStringLiteral("lanSecret"));
        // A missing or null key gives nullopt, but a present value that cannot be parsed throws.
        p.m_lastSeenAt = RecordJson::optDateTime(json, QStringLiteral("lastSeenAt"));
        return p;
    } catch (const Json::FormatError& e) {
        if (error)
            *error = e.message;
        return std::nullopt;
    }
}
