#include "secure_backup.h"

#include "config.h"

#include <QCryptographicHash>

// Placeholder mirror: remembers nothing yet. The registry/JSON-file mirror replaces this file.
void SecureBackup::write(const QString&, const QString&) {}
std::optional<QString> SecureBackup::read(const QString&) { return std::nullopt; }
void SecureBackup::saveRole() { write(QStringLiteral("Role"), QStringLiteral("child")); }
void SecureBackup::savePinHash(const QString& hash) { write(QStringLiteral("PinHash"), hash); }
void SecureBackup::saveRuleJson(const QString& text) { write(QStringLiteral("RuleJson"), text); }
void SecureBackup::saveChildName(const QString& name) { write(QStringLiteral("ChildName"), name); }
void SecureBackup::saveGuard() { write(QStringLiteral("Guard"), QStringLiteral("1")); }
std::optional<QString> SecureBackup::readRole() { return read(QStringLiteral("Role")); }
std::optional<QString> SecureBackup::readPinHash() { return read(QStringLiteral("PinHash")); }
std::optional<QString> SecureBackup::readRuleJson() { return read(QStringLiteral("RuleJson")); }
std::optional<QString> SecureBackup::readChildName() { return read(QStringLiteral("ChildName")); }
std::optional<bool> SecureBackup::readGuard() {
    const auto v = read(QStringLiteral("Guard"));
    if (!v)
        return std::nullopt;
    return *v == QLatin1String("1");
}
void SecureBackup::clearAll() {}

QString SecureBackup::hashPin(const QString& pin) {
    return QString::fromLatin1(
        QCryptographicHash::hash((Config::pinSalt() + pin).toUtf8(), QCryptographicHash::Sha256).toHex());
}
