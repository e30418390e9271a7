#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class AppBlockState;
class InstalledApp;

// One application found on the PC: its lower-case executable file name and its display name.
struct WinApp {
    QString exe;
    QString name;
    bool operator==(const WinApp&) const = default;
};

// Lists the PC's applications from the Start menu shortcuts and the registry's uninstall entries. Both
// scans run PowerShell and can take tens of seconds, so the merged list is kept for 10 minutes — a failed
// scan too, so that a broken PowerShell is not retried on every request.
class WinAppScanner final {
public:
    static constexpr qint64 kCacheMs = 600 * 1000;
    static constexpr int kScanTimeoutMs = 40 * 1000;

    // Sorted by display name ignoring case; never fails (empty at worst).
    static QCoro::Task<QList<WinApp>> list();
    // Runs one scan script; any failure (no PowerShell, time-out, bad output) gives an empty list.
    static QCoro::Task<QList<WinApp>> _runPsJson(QString script);

    // PowerShell's JSON: a list of {"name", "exe"} objects, or one bare object when there is only one.
    static QList<WinApp> parseScanOutput(const QByteArray& output);
    // Keyed by executable, Start menu first (its name wins), then sorted by display name ignoring case.
    static QList<WinApp> merge(const QList<WinApp>& startMenu, const QList<WinApp>& registry);
    // The scanned executables joined by those seen in the foreground, without repeats, in plain text order.
    static QStringList installedApps(const QList<WinApp>& scan, const QStringList& seenApps);
    static QCoro::Task<QStringList> getInstalledApps(QStringList seenApps);
    // Every scanned application plus every executable seen in the foreground (named after itself), with the
    // controller's flags, sorted by display name ignoring case.
    static QList<InstalledApp> detailedApps(const QList<WinApp>& scan, const AppBlockState& state);
    // The flags are read after the scan, so they are the controller's state at the moment of the answer.
    static QCoro::Task<QList<InstalledApp>> getDetailedApps(std::shared_ptr<const AppBlockState> state);

    static QString startMenuScript();
    static QString registryScript();

    static void clearCache();
};
