/*
 * Checks the Windows app scanner against a fake process runner and a fake clock. It covers how
 * scan JSON output is read, the exact PowerShell scripts and how they are launched, and how Start
 * menu and registry results are merged and sorted. It also covers how long a scan result, failed
 * or not, is reused, and how scan results are joined with seen apps and block flags. init installs
 * the fake clock, empties the scanner cache and turns Windows tools on before each test function,
 * and cleanup undoes all three, so no cached scan carries over from one test to the next.
 */
#include "app_block_state.h"
#include "clock.h"
#include "coro_test.h"
#include "fake_process_runner.h"
#include "installed_app.h"
#include "system_tools.h"
#include "win_app_scanner.h"

#include <QSet>
#include <QtTest>

// Registered so the data-driven tests can carry an app list and a process result as QTest columns.
Q_DECLARE_METATYPE(QList<WinApp>)
Q_DECLARE_METATYPE(ProcessResult)

namespace {

// Answers every block-state query by membership in the matching set, so a test fills only the sets
// it needs; an exe in no set reads as false for every flag.
class FakeBlockState final : public AppBlockState {
public:
    QStringList seen;
    // QSet lookups are case-sensitive, so entries are written in lower case, as the scanner's exe
    // names are.
    QSet<QString> system, blocked, allowed, effective;
    QStringList seenApps() const override { return seen; }
    bool isSystemApp(const QString& exe) const override { return system.contains(exe); }
    bool isBlocked(const QString& exe) const override { return blocked.contains(exe); }
    bool isAllowedWhenLocked(const QString& exe) const override { return allowed.contains(exe); }
    bool isEffectivelyBlocked(const QString& exe) const override { return effective.contains(exe); }
};

// Answers the Start menu and the registry scans with the given outputs.
std::function<ProcessResult(const ProcessCall&)> scans(const QByteArray& startMenu,
                                                       const QByteArray& registry) {
    return [=](const ProcessCall& call) {
        // The script is the fourth argument, after -NoProfile, -NonInteractive and -Command; any
        // other call gets a not-started result, which reads as an empty scan.
        const QString script = call.arguments.value(3);
        if (script == WinAppScanner::startMenuScript())
            return FakeProcessRunner::exited(0, startMenu);
        if (script == WinAppScanner::registryScript())
            return FakeProcessRunner::exited(0, registry);
        return FakeProcessRunner::notStarted();
    };
}

// Ends every line with a newline, the last one included, to match the script text exactly.
QString joinLines(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

class TestWinAppScanner : public QObject {
    Q_OBJECT

    FakeClock m_clock{QDateTime(QDate(2026, 2, 14), QTime(10, 0))};
    // Held in an optional so init can install the fake clock for each test function and cleanup
    // can remove it; m_clock itself is never rewound, so each test measures only the time elapsed
    // after init.
    std::optional<ScopedClock> m_scopedClock;

private Q_SLOTS:
    void init() {
        m_scopedClock.emplace(m_clock);
        // Emptied before each test so a scan cached by an earlier test is not returned here.
        WinAppScanner::clearCache();
        // Forces the scanning path on whatever platform the tests run on;
        // withoutWindowsToolsNothingIsStarted switches it off again.
        SystemTools::setWindowsToolsAvailable(true);
    }
    void cleanup() {
        // nullopt clears the override rather than setting it to false.
        SystemTools::setWindowsToolsAvailable(std::nullopt);
        WinAppScanner::clearCache();
        m_scopedClock.reset();
    }

    void parseScanOutput_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QList<WinApp>>("expected");
        const auto app = [](const char* exe, const char* name) {
            return WinApp{QString::fromUtf8(exe), QString::fromUtf8(name)};
        };
        // Array order is kept as given; exe names are lower-cased ("Zalo.exe" becomes "zalo.exe")
        // while display names keep their case.
        QTest::newRow("list") << QByteArray(R"([{"name":"Google Chrome","exe":"chrome.exe"},)"
                                            R"({"name":"Zalo","exe":"Zalo.exe"}])")
                              << QList<WinApp>{app("chrome.exe", "Google Chrome"), app("zalo.exe", "Zalo")};
        // A lone object, as ConvertTo-Json prints for a single result, is read as a one-item list,
        // and the CR/LF around it is ignored.
        QTest::newRow("single object")
            << QByteArray("\r\n{\"name\":\"Minecraft\",\"exe\":\"Minecraft.EXE\"}\r\n")
            << QList<WinApp>{app("minecraft.exe", "Minecraft")};
        // Only targets ending in .exe are kept; the others are dropped without affecting the
        // entries around them.
        QTest::newRow("not an exe") << QByteArray(R"([{"name":"Readme","exe":"readme.txt"},)"
                                                  R"({"name":"Site","exe":"index.html"},)"
                                                  R"({"name":"Ok","exe":"ok.exe"}])")
                                    << QList<WinApp>{app("ok.exe", "Ok")};
        // A missing or whitespace-only name falls back to the exe, which is trimmed and
        // lower-cased first, so " B.exe " gives "b.exe" as both exe and name.
        QTest::newRow("missing or blank name")
            << QByteArray(R"([{"exe":"a.exe"},{"name":"  ","exe":" B.exe "}])")
            << QList<WinApp>{app("a.exe", "a.exe"), app("b.exe", "b.exe")};
        // Names are trimmed at both ends, and non-ASCII letters inside them are kept.
        QTest::newRow("names trimmed") << QByteArray(R"({"name":"  Trò chơi ","exe":"game.exe"})")
                                       << QList<WinApp>{app("game.exe", "Trò chơi")};
        // An entry with no exe, or with a non-string exe such as 5, is dropped; here that leaves
        // an empty list.
        QTest::newRow("missing exe") << QByteArray(R"([{"name":"Ghost"},{"name":"Num","exe":5}])")
                                     << QList<WinApp>{};
        // Non-object array elements are skipped while the object elements still count.
        QTest::newRow("elements not objects")
            << QByteArray(R"([1,"x.exe",null,{"exe":"y.exe"}])") << QList<WinApp>{app("y.exe", "y.exe")};
        // Whitespace-only, non-JSON and truncated output all yield an empty list, never a partial
        // one.
        QTest::newRow("empty output") << QByteArray(" \r\n") << QList<WinApp>{};
        QTest::newRow("unreadable") << QByteArray("ConvertTo-Json : error") << QList<WinApp>{};
        QTest::newRow("truncated") << QByteArray(R"([{"name":"A","exe":"a.exe"})") << QList<WinApp>{};
    }
    void parseScanOutput() {
        QFETCH(QByteArray, output);
        QFETCH(QList<WinApp>, expected);
        QCOMPARE(WinAppScanner::parseScanOutput(output), expected);
    }

    // Pins both scripts character for character, so any edit to a script must be repeated here.
    void scriptsAreExact() {
        const QString startMenu = joinLines({
            QStringLiteral("$ErrorActionPreference='SilentlyContinue'"),
            QStringLiteral("$sh = New-Object -ComObject WScript.Shell"),
            QStringLiteral("$dirs = @(\"$env:ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\\","),
            QStringLiteral("          \"$env:APPDATA\\Microsoft\\Windows\\Start Menu\\Programs\\\")"),
            QStringLiteral("$out = @()"),
            QStringLiteral("foreach ($d in $dirs) {"),
            QStringLiteral("  if (-not (Test-Path $d)) { continue }"),
            QStringLiteral("  Get-ChildItem -Path $d -Filter *.lnk -Recurse | ForEach-Object {"),
            QStringLiteral("    $t = $sh.CreateShortcut($_.FullName).TargetPath"),
            QStringLiteral("    if ($t -and $t.ToLower().EndsWith('.exe')) {"),
            QStringLiteral("      $out += [PSCustomObject]@{ name = $_.BaseName; exe = "
                           "[System.IO.Path]::GetFileName($t) }"),
            QStringLiteral("    }"),
            QStringLiteral("  }"),
            QStringLiteral("}"),
            QStringLiteral("$out | Sort-Object exe -Unique | ConvertTo-Json -Compress"),
        });
        QCOMPARE(WinAppScanner::startMenuScript(), startMenu);

        const QString registry = joinLines({
            QStringLiteral("$ErrorActionPreference='SilentlyContinue'"),
            QStringLiteral("$keys = @("),
            QStringLiteral(" 'HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*',"),
            QStringLiteral(
                " 'HKLM:\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*',"),
            QStringLiteral(" 'HKCU:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*'"),
            QStringLiteral(")"),
            QStringLiteral("$out = @()"),
            QStringLiteral("foreach ($k in $keys) {"),
            QStringLiteral(
                "  Get-ItemProperty -Path $k | Where-Object { $_.DisplayName } | ForEach-Object {"),
            QStringLiteral("    $icon = $_.DisplayIcon"),
            QStringLiteral("    if ($icon) {"),
            QStringLiteral("      $p = ($icon -split ',')[0].Trim('\"')"),
            QStringLiteral("      if ($p -and $p.ToLower().EndsWith('.exe')) {"),
            QStringLiteral("        $out += [PSCustomObject]@{ name = $_.DisplayName; exe = "
                           "[System.IO.Path]::GetFileName($p) }"),
            QStringLiteral("      }"),
            QStringLiteral("    }"),
            QStringLiteral("  }"),
            QStringLiteral("}"),
            QStringLiteral("$out | Sort-Object exe -Unique | ConvertTo-Json -Compress"),
        });
        QCOMPARE(WinAppScanner::registryScript(), registry);
        // The registry script uses bare LF line ends, with no CR anywhere.
        QVERIFY(!WinAppScanner::registryScript().contains(QLatin1Char('\r')));
    }

    void scanRunsPowerShellWithTimeOut() {
        FakeProcessRunner runner;
        runner.handler = scans("[]", "[]");
        ScopedProcessRunner scoped(runner);
        RUN_CORO([&]() -> QCoro::Task<void> { co_await WinAppScanner::list(); });
        // One list() call starts exactly two processes: the Start menu scan first, then the
        // registry scan, as the last two checks show.
        QCOMPARE(runner.calls.size(), 2);
        // Both calls use the same PowerShell flags and the script as the only further argument,
        // each with a 40000 ms time-out.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(runner.calls[i].program, QStringLiteral("powershell"));
            QCOMPARE(runner.calls[i].arguments.mid(0, 3),
                     (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                  QStringLiteral("-Command")}));
            QCOMPARE(runner.calls[i].arguments.size(), 4);
            QCOMPARE(runner.calls[i].timeoutMs, 40000);
        }
        QCOMPARE(runner.calls[0].arguments[3], WinAppScanner::startMenuScript());
        QCOMPARE(runner.calls[1].arguments[3], WinAppScanner::registryScript());
    }

    // chrome.exe comes from both scans: the registry's "CHROME.exe" matches the Start menu's
    // "chrome.exe" once lower-cased, and the Start menu name "chrome" wins over "Google Chrome
    // 121.0". The merged list is sorted by exe as aria, bloxd, chrome, zalo, whatever order the
    // two outputs gave.
    void startMenuNameWinsAndListIsSorted() {
        FakeProcessRunner runner;
        runner.handler =
            scans(R"([{"name":"Zalo","exe":"zalo.exe"},{"name":"chrome","exe":"chrome.exe"}])",
                  R"([{"name":"Google Chrome 121.0","exe":"CHROME.exe"},)"
                  R"({"name":"Bloxd","exe":"bloxd.exe"},{"name":"Aria Player","exe":"aria.exe"}])");
        ScopedProcessRunner scoped(runner);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const QList<WinApp> apps = co_await WinAppScanner::list();
            const QList<WinApp> expected{{QStringLiteral("aria.exe"), QStringLiteral("Aria Player")},
                                         {QStringLiteral("bloxd.exe"), QStringLiteral("Bloxd")},
                                         {QStringLiteral("chrome.exe"), QStringLiteral("chrome")},
                                         {QStringLiteral("zalo.exe"), QStringLiteral("Zalo")}};
            CO_COMPARE(apps, expected);
        });
    }

    void cacheHitStartsNoProcess() {
        FakeProcessRunner runner;
        // An empty registry output reads as no apps, so the first list holds only Zalo.
        runner.handler = scans(R"({"name":"Zalo","exe":"zalo.exe"})", "");
        ScopedProcessRunner scoped(runner);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const QList<WinApp> first = co_await WinAppScanner::list();
            CO_COMPARE(runner.calls.size(), 2);
            // At 599 seconds the cached list comes back and no process starts, even though the
            // handler now returns nothing.
            m_clock.advanceSecs(599);
            runner.handler = scans("", "");
            const QList<WinApp> second = co_await WinAppScanner::list();
            CO_COMPARE(runner.calls.size(), 2);
            CO_COMPARE(second, first);
            // At 600 seconds both scans run again (2 calls become 4), and their empty output
            // replaces the cached list.
            m_clock.advanceSecs(1);
            const QList<WinApp> third = co_await WinAppScanner::list();
            CO_COMPARE(runner.calls.size(), 4);
            CO_VERIFY(third.isEmpty());
        });
    }

    void failedScanIsCachedToo_data() {
        QTest::addColumn<ProcessResult>("answer");
        QTest::newRow("powershell missing") << FakeProcessRunner::notStarted();
        QTest::newRow("time-out") << FakeProcessRunner::timedOut();
        QTest::newRow("garbage") << FakeProcessRunner::exited(1, "Cannot convert to JSON");
    }
    // Each failure kind (PowerShell not starting, a time-out, or exit code 1 with non-JSON text)
    // yields an empty list that is cached like a good one: 300 seconds later a valid answer is not
    // even asked for.
    void failedScanIsCachedToo() {
        QFETCH(ProcessResult, answer);
        FakeProcessRunner runner;
        runner.fallback = answer;
        ScopedProcessRunner scoped(runner);
        RUN_CORO([&]() -> QCoro::Task<void> {
            CO_VERIFY((co_await WinAppScanner::list()).isEmpty());
            CO_COMPARE(runner.calls.size(), 2);
            m_clock.advanceSecs(300);
            runner.fallback = FakeProcessRunner::exited(0, R"({"name":"A","exe":"a.exe"})");
            CO_VERIFY((co_await WinAppScanner::list()).isEmpty());
            CO_COMPARE(runner.calls.size(), 2);
        });
    }

    // With Windows tools off, list() returns empty without starting a process, while
    // getInstalledApps still returns the seen apps, sorted.
    void withoutWindowsToolsNothingIsStarted() {
        SystemTools::setWindowsToolsAvailable(false);
        FakeProcessRunner runner;
        runner.fallback = FakeProcessRunner::exited(0, R"({"name":"A","exe":"a.exe"})");
        ScopedProcessRunner scoped(runner);
        RUN_CORO([&]() -> QCoro::Task<void> {
            CO_VERIFY((co_await WinAppScanner::list()).isEmpty());
            const QStringList seen{QStringLiteral("zalo.exe"), QStringLiteral("chrome.exe")};
            const QStringList installed = co_await WinAppScanner::getInstalledApps(seen);
            CO_COMPARE(installed, (QStringList{QStringLiteral("chrome.exe"), QStringLiteral("zalo.exe")}));
        });
        // Checked after the coroutine ends, so it covers both calls above.
        QVERIFY(runner.calls.isEmpty());
    }

    // Joins scanned exes with seen apps into one sorted list of exe names: chrome.exe, found in
    // both, appears once, and display names are dropped. "Ärger.exe" keeps its capital and sorts
    // after "zalo.exe".
    void installedAppsJoinsSeenApps() {
        const QList<WinApp> scan{{QStringLiteral("zalo.exe"), QStringLiteral("Zalo")},
                                 {QStringLiteral("Ärger.exe"), QStringLiteral("Ärger")},
                                 {QStringLiteral("chrome.exe"), QStringLiteral("Chrome")}};
        const QStringList seen{QStringLiteral("notepad.exe"), QStringLiteral("chrome.exe"),
                               QStringLiteral("a.exe")};
        QCOMPARE(
            WinAppScanner::installedApps(scan, seen),
            (QStringList{QStringLiteral("a.exe"), QStringLiteral("chrome.exe"), QStringLiteral("notepad.exe"),
                         QStringLiteral("zalo.exe"), QStringLiteral("Ärger.exe")}));
    }

    // Each row is exe|name| followed by five flags: system, can-uninstall, blocked,
    // allowed-when-locked, effectively-blocked. explorer.exe comes from the registry and is a
    // system app (10000). minecraft.exe is only seen, and is effectively blocked without being
    // blocked (00001). roblox.exe is both blocked and effectively blocked (00101), and zalo.exe is
    // allowed when locked (00010).
    void detailedAppsCarryTheControllerFlags() {
        FakeProcessRunner runner;
        runner.handler = scans(R"([{"name":"Zalo","exe":"zalo.exe"},{"name":"Roblox","exe":"roblox.exe"}])",
                               R"({"name":"explorer","exe":"explorer.exe"})");
        ScopedProcessRunner scoped(runner);
        auto state = std::make_shared<FakeBlockState>();
        state->seen = {QStringLiteral("explorer.exe"), QStringLiteral("minecraft.exe"),
                       QStringLiteral("zalo.exe")};
        state->system = {QStringLiteral("explorer.exe")};
        state->blocked = {QStringLiteral("roblox.exe")};
        state->allowed = {QStringLiteral("zalo.exe")};
        state->effective = {QStringLiteral("roblox.exe"), QStringLiteral("minecraft.exe")};
        RUN_CORO([&]() -> QCoro::Task<void> {
            const QList<InstalledApp> apps = co_await WinAppScanner::getDetailedApps(state);
            QStringList rows;
            for (const InstalledApp& a : apps) {
                rows.append(a.packageName() + QLatin1Char('|') + a.appName() + QLatin1Char('|') +
                            QString::number(a.isSystemApp()) + QString::number(a.canUninstall()) +
                            QString::number(a.isBlocked()) + QString::number(a.isAllowedWhenLocked()) +
                            QString::number(a.isEffectivelyBlocked()));
            }
            // The foreground-only executable is named after itself; order ignores case.
            CO_COMPARE(rows, (QStringList{QStringLiteral("explorer.exe|explorer|10000"),
                                          QStringLiteral("minecraft.exe|minecraft.exe|00001"),
                                          QStringLiteral("roblox.exe|Roblox|00101"),
                                          QStringLiteral("zalo.exe|Zalo|00010")}));
        });
    }
};

// Runs without a GUI application object; the tests need only the event loop.
QTEST_GUILESS_MAIN(TestWinAppScanner)
#include "test_win_app_scanner.moc"
