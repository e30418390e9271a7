#pragma once

#include <QString>
#include <optional>

// A machine-wide mirror of the settings that must survive the loss of the user's settings file (role, PIN
// hash, rule, child name, guard flag). Writes never fail: without the right to write they only log.
namespace SecureBackup {

void write(const QString& name, const QString& value);
std::optional<QString> read(const QString& name);

void saveRole();
void savePinHash(const QString& hash);
void saveRuleJson(const QString& text);
void saveChildName(const QString& name);
void saveGuard();

std::optional<QString> readRole();
std::optional<QString> readPinHash();
std::optional<QString> readRuleJson();
std::optional<QString> readChildName();
std::optional<bool> readGuard();

// Removes the whole mirror; errors are swallowed.
void clearAll();

// Lower-case hex SHA-256 of the UTF-8 bytes of the build's PIN salt followed by the PIN.
QString hashPin(const QString& pin);

} // namespace SecureBackup
