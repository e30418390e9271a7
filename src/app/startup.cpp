/*
 * Three start-up steps that each catch their own failures so the program goes on: building the
 * version text, copying settings once from an older AppData folder, and refilling erased settings
 * from SecureBackup. The headless agent calls them in that order before it opens the role store.
 * The restore step rereads the shared settings and fills only keys that are absent or empty,
 * returning how many it wrote.
 */
#include "startup.h"

#include "clock.h"
#include "config.h"
#include "log.h"
#include "secure_backup.h"
#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <stdexcept>

namespace {

// Stays empty until _loadAppVersion succeeds.
QString g_versionText;

const QString kRoleKey = QStringLiteral("morvantel_role");
const QString kPinHashKey = QStringLiteral("win_pin_h");
const QString kRuleKey = QStringLiteral("morvantel_rule_json");
const QString kChildNameKey = QStringLiteral("morvantel_child_name");
const QString kGuardKey = QStringLiteral("win_guard");

// An absent key and an empty string both count as missing.
bool isMissing(const SettingsStore& settings, const QString& key) {
    const auto v = settings.getString(key);
    return !v || v->isEmpty();
}

// Throwing aborts the rest of the restore; the handler below logs it, and the count returned
// covers only items written before the failure.
void check(bool written, const QString& key) {
    if (!written)
        throw std::runtime_error((QStringLiteral("không ghi được ") + key).toStdString());
}

} // namespace

QString Startup::versionText() {
    return g_versionText;
}

void Startup::_loadAppVersion() {
    try {
        QString version = Config::version().trimmed();
        // E.g. version "1.4.2" and build 37 give "v1.4.2 (build 37)".
        if (version.isEmpty())
            version = QStringLiteral("0.0.0");
        g_versionText = QStringLiteral("v") + version + QStringLiteral(" (build ") +
                        QString::number(Config::buildNumber()) + QLatin1Char(')');
    } catch (...) {
        // The previous text stays; a missing version is no reason to stop the program.
    }
}

void Startup::_migrateLegacyAppData() {
    try {
        const QString appData = qEnvironmentVariable("APPDATA");
        if (appData.isEmpty())
            return;
        // Qt takes "/" as the separator on Windows too, which keeps this testable on every system.
        const QDir base(QDir::fromNativeSeparators(appData));
        const QString legacy = base.filePath(QStringLiteral("com.morvantel/morvantel_win"));
        const QString current = base.filePath(QStringLiteral("Quendoral/Quendoral"));
        if (!QFileInfo(legacy).isDir())
            return;
        const QString marker = current + QStringLiteral("/.migrated_from_legacy");
        // The marker makes the copy happen once; it is written last, so a run that stops before it
        // repeats the copy next time.
        if (QFileInfo::exists(marker))
            return;
        if (!QDir().mkpath(current))
            return;
        const QFileInfoList files =
            QDir(legacy).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        for (const QFileInfo& file : files) {
            const QString target = current + QLatin1Char('/') + file.fileName();
            // QFile::copy refuses to overwrite, so the current file is removed first and the older
            // one replaces it.
            QFile::remove(target);
            QFile::copy(file.filePath(), target);
        }
        QFile markerFile(marker);
        if (markerFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            markerFile.write(Clock::current().now().toString(Qt::ISODateWithMs).toUtf8());
    } catch (...) {
        // A failed migration leaves the older folder where it is; the program starts with fresh settings.
    }
}

int Startup::_restoreFromSecureBackup() {
    int count = 0;
    try {
        SettingsStore& settings = SettingsStore::shared();
        settings.reload();
        // The role is restored only when the backup says child, the one role setRole mirrors.
        if (isMissing(settings, kRoleKey) && SecureBackup::readRole() == QStringLiteral("child")) {
            check(settings.setString(kRoleKey, QStringLiteral("child")), kRoleKey);
            ++count;
        }
        if (isMissing(settings, kPinHashKey)) {
            if (const auto hash = SecureBackup::readPinHash()) {
                check(settings.setString(kPinHashKey, *hash), kPinHashKey);
                ++count;
            }
        }
        if (isMissing(settings, kRuleKey)) {
            if (const auto rule = SecureBackup::readRuleJson()) {
                check(settings.setString(kRuleKey, *rule), kRuleKey);
                ++count;
            }
        }
        if (isMissing(settings, kChildNameKey)) {
            if (const auto name = SecureBackup::readChildName()) {
                check(settings.setString(kChildNameKey, *name), kChildNameKey);
                ++count;
            }
        }
        // The guard is a bool, so presence of the key decides; a stored false must not be
        // replaced.
        if (!settings.containsKey(kGuardKey)) {
            if (const auto guard = SecureBackup::readGuard()) {
                check(settings.setBool(kGuardKey, *guard), kGuardKey);
                ++count;
            }
        }
        if (count > 0)
            Log::write(u"SecureBackup", QStringLiteral("Cấu hình bị xóa — đã phục hồi ") +
                                            QString::number(count) + QStringLiteral(" mục từ HKLM."));
    } catch (const std::exception& e) {
        Log::write(u"SecureBackup", QStringLiteral("Phục hồi lỗi: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log::write(u"SecureBackup", QStringLiteral("Phục hồi lỗi: lỗi không xác định"));
    }
    return count;
}
