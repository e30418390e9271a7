/*
 * Turns the stored web policy into registry changes. syncForLockState decides whether the filter
 * is wanted, meaning locked, enabled and with sites. apply and clear then build .reg text, which
 * _importReg encodes, writes atomically to the temporary folder and imports with reg. The
 * process-wide g_lastApplied remembers the last wanted state, so repeated evaluations skip
 * identical imports. isApplied checks the outcome by querying one policy key.
 */
#include "browser_policy_writer.h"

#include "atomic_file.h"
#include "browser_policy_reg.h"
#include "browser_policy_store.h"
#include "log.h"
#include "process_runner.h"
#include "system_tools.h"

#include <QDir>
#include <exception>

namespace {

// Empty until the first sync; resetLastApplied empties it again so that the next sync imports.
std::optional<bool> g_lastApplied;

const QString kChromeBlocklistKey = QStringLiteral("HKLM\\SOFTWARE\\Policies\\Google\\Chrome\\URLBlocklist");

} // namespace

std::optional<bool> BrowserPolicyWriter::lastApplied() {
    return g_lastApplied;
}

void BrowserPolicyWriter::resetLastApplied() {
    g_lastApplied.reset();
}

QCoro::Task<void> BrowserPolicyWriter::syncForLockState(bool locked, bool force) {
    BrowserPolicy policy;
    try {
        const BrowserPolicyStore store = co_await BrowserPolicyStore::create();
        policy = store.load();
    } catch (const std::exception& e) {
        Log::write(u"BrowserPolicyWriter",
                   QStringLiteral("Không đọc được chính sách web: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // Example: locked and enabled but with no sites gives false, so the policies are removed.
    const bool wanted = locked && policy.enabled && !policy.sites.isEmpty();
    // An empty optional never equals a bool, so the first call after start or reset always
    // imports.
    if (!force && g_lastApplied == wanted)
        co_return;
    // Recorded before the import starts, so that an evaluation arriving while it waits does not import the
    // same file a second time.
    g_lastApplied = wanted;
    try {
        if (wanted)
            co_await apply(policy);
        else
            co_await clear();
    } catch (const std::exception& e) {
        Log::write(u"BrowserPolicyWriter",
                   QStringLiteral("Nhập chính sách lỗi: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> BrowserPolicyWriter::apply(BrowserPolicy policy) {
    const QStringList hosts = BrowserPolicyReg::allowedHosts(policy);
    // When the policy yields no allowed hosts, the removal text is imported, the same as clear.
    if (hosts.isEmpty())
        co_return co_await _importReg(BrowserPolicyReg::removalText());
    co_return co_await _importReg(BrowserPolicyReg::allowText(hosts));
}

QCoro::Task<bool> BrowserPolicyWriter::clear() {
    co_return co_await _importReg(BrowserPolicyReg::removalText());
}

QString BrowserPolicyWriter::policyFilePath() {
    return QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/quendoral_web_policy.reg"));
}

QByteArray BrowserPolicyWriter::encodeRegFile(const QString& text) {
    QByteArray bytes;
    // Two mark bytes, plus two bytes for every UTF-16 code unit.
    bytes.reserve(2 + text.size() * 2);
    bytes.append(char(0xFF));
    bytes.append(char(0xFE));
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        bytes.append(char(unit & 0xFF));
        // Low byte then high byte, which is UTF-16 little-endian to match the FF FE mark;
        // characters outside the basic plane pass through as their surrogate units.
        bytes.append(char(unit >> 8));
    }
    return bytes;
}

QString BrowserPolicyWriter::elevatedImportCommand(const QString& path) {
    // A quote in the user's temporary folder must not end PowerShell's single-quoted argument early.
    return QStringLiteral("Start-Process -Verb RunAs -WindowStyle Hidden -FilePath 'reg.exe' -ArgumentList "
                          "'import','\"") +
           SystemTools::psSingleQuoted(path) + QStringLiteral("\"'");
}

QCoro::Task<bool> BrowserPolicyWriter::_importReg(QString text) {
    if (!SystemTools::windowsToolsAvailable())
        co_return false;
    try {
        const QString path = policyFilePath();
        if (!AtomicFile::write(path, encodeRegFile(text))) {
            Log::write(u"BrowserPolicyWriter", QStringLiteral("Không ghi được ") + path);
            co_return false;
        }
        ProcessRunner& runner = ProcessRunner::instance();
        const QStringList importArguments{QStringLiteral("import"), path};
        const ProcessResult plain = co_await runner.run(QStringLiteral("reg"), importArguments);
        // Success needs the process to start, finish in time and exit with code 0; anything else
        // falls back to the elevated import.
        if (plain.started && !plain.timedOut && plain.exitCode == 0)
            co_return true;
        const QStringList elevateArguments{QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                                           elevatedImportCommand(path)};
        const ProcessResult elevated = co_await runner.run(QStringLiteral("powershell"), elevateArguments);
        // Start-Process without -Wait returns once the process is launched, so only the launch can
        // be checked.
        co_return elevated.started;
    } catch (const std::exception& e) {
        Log::write(u"BrowserPolicyWriter",
                   QStringLiteral("Nhập chính sách lỗi: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<bool> BrowserPolicyWriter::isApplied() {
    if (!SystemTools::windowsToolsAvailable())
        co_return false;
    try {
        const QStringList arguments{QStringLiteral("query"), kChromeBlocklistKey};
        const ProcessResult r = co_await ProcessRunner::instance().run(QStringLiteral("reg"), arguments);
        // Exit code 0 from reg query means the key exists.
        co_return r.started && !r.timedOut && r.exitCode == 0;
    } catch (const std::exception&) {
        co_return false;
    }
}
