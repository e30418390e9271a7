/*
 * Keeps named text values in one machine-wide mirror. On Windows each name is a string value under
 * a fixed subkey of the software registry hive; elsewhere all names share one JSON object in a
 * mirror file whose path an environment variable can override. Every save and read helper passes a
 * fixed name to write or read, so both back ends hold the same names. A write reads the whole
 * mirror, changes one name and writes it back, and a failure is only logged. A read treats a
 * missing, non-string or empty value as absent, so storing an empty text cannot be told apart from
 * storing nothing.
 */
#include "secure_backup.h"

#include "config.h"
#include "log.h"

#include <QCryptographicHash>

#ifdef Q_OS_WIN
#include "win32_registry.h"
#else
#include "atomic_file.h"
#include "json_read.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#endif

namespace {

// Both back ends report a failed write through this one log line, so the caller never learns of
// it.
void logWriteFailure(const QString& name, const QString& error) {
    Log::write(u"SecureBackup",
               QStringLiteral("Không ghi được ") + name + QStringLiteral(" vào registry: ") + error);
}

#ifdef Q_OS_WIN

const std::wstring kSubkey = L"Quendoral";

#else

// Without a machine-wide registry the mirror is one JSON object of the same names and texts in a file that
// every user can read but only an administrator can write, like HKLM\SOFTWARE.
QString mirrorFilePath() {
    // An empty variable counts as unset, so the default path is used.
    const QString overridden = qEnvironmentVariable("QUENDORAL_MIRROR_FILE");
    return overridden.isEmpty() ? QStringLiteral("/var/lib/quendoral/mirror.json") : overridden;
}

// Absent when the file cannot be read; otherwise the result of parsing the bytes as an object is
// passed through, so the caller sees a single optional for every failure.
std::optional<QJsonObject> readMirrorFile(const QString& path) {
    const std::optional<QByteArray> bytes = AtomicFile::read(path);
    if (!bytes)
        return std::nullopt;
    return Json::parseObject(*bytes);
}

#endif

} // namespace

void SecureBackup::write(const QString& name, const QString& value) {
#ifdef Q_OS_WIN
    const std::wstring error =
        Win32Registry::writeSoftwareString(kSubkey, name.toStdWString(), value.toStdWString());
    // An empty error text means the value was written.
    if (!error.empty())
        logWriteFailure(name, QString::fromStdWString(error));
#else
    const QString path = mirrorFilePath();
    QJsonObject values;
    // The file is rewritten whole, so the other names are read first and carried over; a missing
    // file starts from an empty object.
    if (QFile::exists(path)) {
        // A damaged mirror holds nothing worth keeping; it is replaced by one that holds the new value.
        values = readMirrorFile(path).value_or(QJsonObject());
    }
    // insert replaces any value already under this name.
    values.insert(name, value);
    // Mode 0644 lets only the owner write the file and everyone read it.
    if (!AtomicFile::write(path, QJsonDocument(values).toJson(QJsonDocument::Indented), 0644))
        logWriteFailure(name, QStringLiteral("không ghi được tệp ") + path);
#endif
}

std::optional<QString> SecureBackup::read(const QString& name) {
#ifdef Q_OS_WIN
    const std::optional<std::wstring> value = Win32Registry::readSoftwareString(kSubkey, name.toStdWString());
    // An empty registry value reads as absent, the same as on the file back end.
    if (!value || value->empty())
        return std::nullopt;
    return QString::fromStdWString(*value);
#else
    const std::optional<QJsonObject> values = readMirrorFile(mirrorFilePath());
    if (!values)
        return std::nullopt;
    const QJsonValue v = values->value(name);
    // A number or any other non-string JSON value under the name counts as absent.
    if (!v.isString() || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
#endif
}

void SecureBackup::saveRole() {
    write(QStringLiteral("Role"), QStringLiteral("child"));
}
void SecureBackup::savePinHash(const QString& hash) {
    write(QStringLiteral("PinHash"), hash);
}
void SecureBackup::saveRuleJson(const QString& text) {
    write(QStringLiteral("RuleJson"), text);
}
void SecureBackup::saveChildName(const QString& name) {
    write(QStringLiteral("ChildName"), name);
}
void SecureBackup::saveGuard() {
    write(QStringLiteral("Guard"), QStringLiteral("1"));
}
std::optional<QString> SecureBackup::readRole() {
    return read(QStringLiteral("Role"));
}
std::optional<QString> SecureBackup::readPinHash() {
    return read(QStringLiteral("PinHash"));
}
std::optional<QString> SecureBackup::readRuleJson() {
    return read(QStringLiteral("RuleJson"));
}
std::optional<QString> SecureBackup::readChildName() {
    return read(QStringLiteral("ChildName"));
}

std::optional<bool> SecureBackup::readGuard() {
    const auto v = read(QStringLiteral("Guard"));
    if (!v)
        return std::nullopt;
    // Any stored text other than "1" reads as false rather than absent; only a missing or empty
    // value gives no answer.
    return *v == QLatin1String("1");
}

void SecureBackup::clearAll() {
#ifdef Q_OS_WIN
    Win32Registry::deleteSoftwareTree(kSubkey);
#else
    // The result of the removal is ignored, so a missing file or a refused delete passes silently.
    QFile::remove(mirrorFilePath());
#endif
}

QString SecureBackup::hashPin(const QString& pin) {
    // The salt comes first, then the PIN, and the UTF-8 bytes of the pair are hashed; toHex turns
    // the 32-byte digest into 64 lower-case hex characters.
    return QString::fromLatin1(
        QCryptographicHash::hash((Config::pinSalt() + pin).toUtf8(), QCryptographicHash::Sha256).toHex());
}
