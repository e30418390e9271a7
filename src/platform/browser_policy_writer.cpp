/*
 * Applies browser URL policies by writing a .reg text to a file in the temporary folder and
 * importing it with reg. When the plain import does not succeed, it falls back to an elevated
 * import started through PowerShell. isApplied checks only whether the Chrome block-list key
 * exists. Without Windows tools, both the import and the check report false.
 */
#include "browser_policy_writer.h"

#include "atomic_file.h"
#include "log.h"
#include "process_runner.h"
#include "system_tools.h"

#include <QDir>
#include <exception>

namespace {

std::optional<bool> g_lastApplied;

const QString kChromeBlocklistKey = QStringLiteral("HKLM\\SOFTWARE\\Policies\\Google\\Chrome\\URLBlocklist");

QString psSingleQuoted(const QString& text) {
    QString escaped = text;
    // Inside a PowerShell single-quoted string, a single quote is written by doubling it.
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return escaped;
}

} // namespace

std::optional<bool> BrowserPolicyWriter::lastApplied() {
    return g_lastApplied;
}

void BrowserPolicyWriter::resetLastApplied() {
    g_lastApplied.reset();
}

QString BrowserPolicyWriter::policyFilePath() {
    return QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/quendoral_web_policy.reg"));
}

QByteArray BrowserPolicyWriter::encodeRegFile(const QString& text) {
    QByteArray bytes;
    // Two bytes for the UTF-16LE byte-order mark, plus two bytes for each UTF-16 code unit.
    bytes.reserve(2 + text.size() * 2);
    bytes.append(char(0xFF));
    bytes.append(char(0xFE));
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Low byte first, so "A" (0x0041) becomes the bytes 41 00.
        bytes.append(char(unit & 0xFF));
        bytes.append(char(unit >> 8));
    }
    return bytes;
}

QString BrowserPolicyWriter::elevatedImportCommand(const QString& path) {
    // A quote in the user's temporary folder must not end PowerShell's single-quoted argument early.
    return QStringLiteral("Start-Process -Verb RunAs -WindowStyle Hidden -FilePath 'reg.exe' -ArgumentList "
                          "'import','\"") +
           psSingleQuoted(path) + QStringLiteral("\"'");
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
        // A run that did not start, timed out or exited non-zero falls through to the elevated
        // attempt, since an import into HKLM can fail without administrator rights.
        if (plain.started && !plain.timedOut && plain.exitCode == 0)
            co_return true;
        const QStringList elevateArguments{QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                                           elevatedImportCommand(path)};
        const ProcessResult elevated = co_await runner.run(QStringLiteral("powershell"), elevateArguments);
        // Only whether PowerShell started is checked; Start-Process without -Wait does not wait
        // for the elevated reg to finish, so the import's own result is not seen here.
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
        // The key exists only after an allowText import, since removalText deletes it; a query
        // that fails, times out or does not start reads as not applied.
        co_return r.started && !r.timedOut && r.exitCode == 0;
    } catch (const std::exception&) {
        co_return false;
    }
}
