#pragma once

#include "lan_pending_request.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <optional>

class SettingsStore;

// The parent addresses this child PC trusts on the LAN and the link requests still waiting for a yes on the
// PC, kept in "morvantel_lan_trust.json" in the data folder. Trust is tied to the parent's IP address; an
// approved address stays approved. The file holds addresses, ids and labels only, no secret.
//
// The file is read afresh by every operation and replaced atomically on every change, so any number of
// instances agree; two overlapping changes end with the later one.
class LanTrustStore final {
public:
    explicit LanTrustStore(SettingsStore& settings) : m_settings(&settings) {}
    // Opens the store and moves the lists of older builds out of the settings store once.
    static QCoro::Task<LanTrustStore> create();
    static QCoro::Task<LanTrustStore> create(SettingsStore& settings);

    static QString filePath();

    // In the order they were approved.
    QCoro::Task<QStringList> approvedIps() const;
    // False for an empty address whatever the file says.
    QCoro::Task<bool> isApproved(const QString& ip) const;
    QCoro::Task<QList<LanPendingRequest>> pendingRequests() const;

    // Records a request, replacing an earlier one from the same address. nullopt when the address is already
    // approved (nothing changes) or when the file could not be written (logged).
    QCoro::Task<std::optional<LanPendingRequest>>
    addPending(const QString& parentDeviceId, const QString& parentIp, const QString& parentLabel);
    // Approves an address and drops its pending request. False when the file could not be written (logged).
    QCoro::Task<bool> approve(const QString& parentIp);

    struct Raw {
        QStringList approved;
        QList<QJsonObject> pending;
    };
    // Never fails: a missing, empty or damaged file reads as two empty lists.
    static Raw _readRaw();
    static bool _writeRaw(const Raw& raw);

private:
    void migrateLegacy() const;

    SettingsStore* m_settings;
};
