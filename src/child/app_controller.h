#pragma once

#include "ordered_json.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

class InstalledApp;
class SettingsStore;
struct TimeLimitRule;

// The child agent's hand on the desktop. It holds the lock state and the two application lists, and once a
// second looks at the foreground window: the second counts as used time when the application counts, and
// the window is force-minimised when the application must not be used. "Locking" therefore never shows a
// lock screen: everything that is neither a system program nor allowed is pushed down again within a second.
class AppController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppController)
public:
    // Without a store the process's shared settings store is taken on first use.
    explicit AppController(SettingsStore* settings = nullptr, QObject* parent = nullptr);
    ~AppController() override;

    // Loads the persisted lock state and lists, then starts the 1-second monitor.
    QCoro::Task<void> init();
    // Stops the monitor, stores the pending used seconds and leaves the desktop free.
    QCoro::Task<void> stopAndRelease();
    bool isMonitoring() const { return m_monitor.isActive(); }

    // Lock and lists.
    void lockDevice();
    void unlockDevice();
    bool isDeviceLocked() const { return m_locked; }
    bool isMasterDisabled();
    QCoro::Task<void> setKioskMode(const QStringList& apps, bool enabled);
    void syncBlockList(const QStringList& apps);
    bool blockApp(const QString& name);
    bool unblockApp(const QString& name);
    QCoro::Task<void> applyRule(const TimeLimitRule& rule);
    QCoro::Task<QString> getForegroundApp();
    OrderedJson getUsageReport();
    void setBrowserRedirectPackages(const QStringList& names);
    // The scanned applications joined by those seen in the foreground: names only, and annotated with the
    // lists and the block decision at the moment of the answer.
    QCoro::Task<QStringList> getInstalledApps();
    QCoro::Task<QList<InstalledApp>> getDetailedApps();

    bool isKiosk() const { return m_kiosk; }
    const QSet<QString>& blockedSet() const { return m_blockedSet; }
    const QSet<QString>& allowedSet() const { return m_allowedSet; }
    const QSet<QString>& browserRedirect() const { return m_browserRedirect; }
    // Every foreground executable seen since start, in first-seen order.
    const QStringList& seenApps() const { return m_seenApps; }

    static bool isSystemExe(const QString& exe);
    static const QStringList& systemExecutables();

    // Used time (seconds of foreground use in applications that count), today's figure in minutes counted
    // from the latest reset anchor.
    int getTodayUsageMinutes();

    // PIN and app guard.
    QCoro::Task<bool> hasPin();
    QCoro::Task<bool> checkPin(const QString& pin);
    QCoro::Task<bool> setPin(const QString& pin);
    bool isAppGuardActive();
    void setAppGuard();

    // Operations other platforms implement; on this one they have nothing to do.
    bool requestUninstall(const QString& name = QString());
    std::optional<QJsonObject> getPendingApproval();
    std::optional<QJsonValue> rawInvoke(const QString& method = QString());
    void approveUninstall();
    void denyUninstall();
    // The pre-lock warning. Nothing is shown on this platform; the hook lets a screen present it if it wants.
    void warnChild(const QString& message);
    void setWarningHook(std::function<void(const QString&)> hook) { m_warningHook = std::move(hook); }

    // Steps of the monitor, public so that tests drive them without waiting for the timer.
    QCoro::Task<void> _tick();
    bool _shouldBlock(const QString& exe) const;
    QCoro::Task<void> _incUsedSecond();
    QCoro::Task<void> _flushUsedSeconds();
    QCoro::Task<QString> _pinHash();
    int pendingUsedSeconds() const { return m_pendingUsedSeconds; }

private:
    SettingsStore& settings();
    void _storeBlocked();
    static QSet<QString> lowerSet(const QStringList& names);
    static QStringList sortedList(const QSet<QString>& set);
    void _startTick();

    SettingsStore* m_settings;
    bool m_locked = false;
    bool m_kiosk = false;
    QSet<QString> m_blockedSet;
    QSet<QString> m_allowedSet;
    QSet<QString> m_browserRedirect;
    QStringList m_seenApps;
    QSet<QString> m_seenSet;
    int m_pendingUsedSeconds = 0;
    QDateTime m_lastUsedFlush;
    QTimer m_monitor;
    std::function<void(const QString&)> m_warningHook;
};
