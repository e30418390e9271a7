#pragma once

#include "browser_policy.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Puts the browsers' enterprise web-filter policies in place while the PC is locked and takes them away
// otherwise. The policies live under HKEY_LOCAL_MACHINE, so they are written by importing a generated .reg
// file with "reg", elevated through Windows' prompt when the plain import is refused. On systems without
// "reg" the imports write nothing and report false.
class BrowserPolicyWriter final {
public:
    // None until the first synchronisation; then whether the policies were last written (true) or removed.
    static std::optional<bool> lastApplied();

    // Brings the registry in line with the lock state. Unlocking evaluations repeat every 20 seconds, so the
    // import runs only when the wanted state changes, or when forced. Never fails.
    static QCoro::Task<void> syncForLockState(bool locked, bool force = false);
    // Writes the policies for the policy's sites, or removes them when there are none.
    static QCoro::Task<bool> apply(BrowserPolicy policy);
    // Removes every browser policy this program writes.
    static QCoro::Task<bool> clear();
    // Whether Chrome's block list policy key exists.
    static QCoro::Task<bool> isApplied();

    // Writes the .reg file and imports it: plainly first, then through the elevation prompt. After the prompt
    // the answer is true whether or not the user accepted, since Windows does not tell.
    static QCoro::Task<bool> _importReg(QString text);

    // The system temporary folder + "\quendoral_web_policy.reg".
    static QString policyFilePath();
    // The byte order mark FF FE, then every UTF-16 code unit low byte first.
    static QByteArray encodeRegFile(const QString& text);
    static QString elevatedImportCommand(const QString& path);

    // Forgets what was last written, as after a restart.
    static void resetLastApplied();
};
