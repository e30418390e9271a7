#include "win_app_scanner.h"

#include "app_block_state.h"
#include "clock.h"
#include "installed_app.h"
#include "log.h"
#include "process_runner.h"
#include "system_tools.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <exception>
#include <optional>

namespace {

struct ScanCache {
    QList<WinApp> apps;
    qint64 madeAtMs = 0;
};
std::optional<ScanCache> g_cache;

void sortByDisplayName(QList<WinApp>& apps) {
    std::stable_sort(apps.begin(), apps.end(),
                     [](const WinApp& a, const WinApp& b) { return a.name.toLower() < b.name.toLower(); });
}

} // namespace

QString WinAppScanner::startMenuScript() {
    return QString::fromLatin1(R"PS($ErrorActionPreference='SilentlyContinue'
$sh = New-Object -ComObject WScript.Shell
$dirs = @("$env:ProgramData\Microsoft\Windows\Start Menu\Programs\",
          "$env:APPDATA\Microsoft\Windows\Start Menu\Programs\")
$out = @()
foreach ($d in $dirs) {
  if (-not (Test-Path $d)) { continue }
  Get-ChildItem -Path $d -Filter *.lnk -Recurse | ForEach-Object {
    $t = $sh.CreateShortcut($_.FullName).TargetPath
    if ($t -and $t.ToLower().EndsWith('.exe')) {
      $out += [PSCustomObject]@{ name = $_.BaseName; exe = [System.IO.Path]::GetFileName($t) }
    }
  }
}
$out | Sort-Object exe -Unique | ConvertTo-Json -Compress
)PS");
}

QString WinAppScanner::registryScript() {
    return QString::fromLatin1(R"PS($ErrorActionPreference='SilentlyContinue'
$keys = @(
 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*',
 'HKLM:\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*',
 'HKCU:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*'
)
$out = @()
foreach ($k in $keys) {
  Get-ItemProperty -Path $k | Where-Object { $_.DisplayName } | ForEach-Object {
    $icon = $_.DisplayIcon
    if ($icon) {
      $p = ($icon -split ',')[0].Trim('"')
      if ($p -and $p.ToLower().EndsWith('.exe')) {
        $out += [PSCustomObject]@{ name = $_.DisplayName; exe = [System.IO.Path]::GetFileName($p) }
      }
    }
  }
}
$out | Sort-Object exe -Unique | ConvertTo-Json -Compress
)PS");
}

QList<WinApp> WinAppScanner::parseScanOutput(const QByteArray& output) {
    const QByteArray trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    QJsonArray elements;
    if (doc.isArray())
        elements = doc.array();
    else if (doc.isObject())
        elements.append(doc.object());
    QList<WinApp> apps;
    for (const QJsonValue& element : std::as_const(elements)) {
        if (!element.isObject())
            continue;
        const QJsonObject o = element.toObject();
        const QString exe = o.value(QStringLiteral("exe")).toString().toLower().trimmed();
        const QString name = o.value(QStringLiteral("name")).toString().trimmed();
        if (exe.isEmpty() || !exe.endsWith(QStringLiteral(".exe")))
            continue;
        apps.append(WinApp{exe, name.isEmpty() ? exe : name});
    }
    return apps;
}

QCoro::Task<QList<WinApp>> WinAppScanner::_runPsJson(QString script) {
    if (!SystemTools::windowsToolsAvailable())
        co_return QList<WinApp>();
    try {
        const QStringList arguments{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                    QStringLiteral("-Command"), script};
        const ProcessResult r =
            co_await ProcessRunner::instance().run(QStringLiteral("powershell"), arguments, kScanTimeoutMs);
        if (!r.started || r.timedOut)
            co_return QList<WinApp>();
        co_return parseScanOutput(r.standardOutput);
    } catch (const std::exception& e) {
        Log::write(u"WinAppScanner", QStringLiteral("Quét ứng dụng lỗi: ") + QString::fromUtf8(e.what()));
        co_return QList<WinApp>();
    }
}

QList<WinApp> WinAppScanner::merge(const QList<WinApp>& startMenu, const QList<WinApp>& registry) {
    QList<WinApp> merged;
    QSet<QString> present;
    for (const QList<WinApp>* source : {&startMenu, &registry}) {
        for (const WinApp& app : *source) {
            if (present.contains(app.exe))
                continue;
            present.insert(app.exe);
            merged.append(app);
        }
    }
    sortByDisplayName(merged);
    return merged;
}

QCoro::Task<QList<WinApp>> WinAppScanner::list() {
    const qint64 now = Clock::current().nowMs();
    if (g_cache && now - g_cache->madeAtMs < kCacheMs)
        co_return g_cache->apps;
    const QList<WinApp> startMenu = co_await _runPsJson(startMenuScript());
    const QList<WinApp> registry = co_await _runPsJson(registryScript());
    const QList<WinApp> merged = merge(startMenu, registry);
    g_cache = ScanCache{merged, Clock::current().nowMs()};
    co_return merged;
}

QStringList WinAppScanner::installedApps(const QList<WinApp>& scan, const QStringList& seenApps) {
    QStringList names;
    QSet<QString> present;
    auto add = [&](const QString& exe) {
        if (!present.contains(exe)) {
            present.insert(exe);
            names.append(exe);
        }
    };
    for (const WinApp& app : scan)
        add(app.exe);
    for (const QString& exe : seenApps)
        add(exe);
    std::sort(names.begin(), names.end());
    return names;
}

QCoro::Task<QStringList> WinAppScanner::getInstalledApps(QStringList seenApps) {
    const QList<WinApp> scan = co_await list();
    co_return installedApps(scan, seenApps);
}

QList<InstalledApp> WinAppScanner::detailedApps(const QList<WinApp>& scan, const AppBlockState& state) {
    QStringList order;
    QHash<QString, QString> names;
    for (const WinApp& app : scan) {
        if (!names.contains(app.exe))
            order.append(app.exe);
        names.insert(app.exe, app.name);
    }
    for (const QString& exe : state.seenApps()) {
        if (!names.contains(exe)) {
            order.append(exe);
            names.insert(exe, exe);
        }
    }
    QList<InstalledApp> apps;
    apps.reserve(order.size());
    for (const QString& exe : std::as_const(order)) {
        InstalledApp app(exe, names.value(exe));
        app.setIsSystemApp(state.isSystemApp(exe));
        app.setCanUninstall(false);
        app.setIsBlocked(state.isBlocked(exe));
        app.setIsAllowedWhenLocked(state.isAllowedWhenLocked(exe));
        app.setIsEffectivelyBlocked(state.isEffectivelyBlocked(exe));
        apps.append(app);
    }
    std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp& a, const InstalledApp& b) {
        return a.appName().toLower() < b.appName().toLower();
    });
    return apps;
}

QCoro::Task<QList<InstalledApp>> WinAppScanner::getDetailedApps(std::shared_ptr<const AppBlockState> state) {
    const QList<WinApp> scan = co_await list();
    co_return detailedApps(scan, *state);
}

void WinAppScanner::clearCache() {
    g_cache.reset();
}
