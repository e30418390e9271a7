#pragma once

#include <QString>
#include <optional>

// Keeps credentials unreadable at rest. On Windows the per-user data protection API; elsewhere libsodium's
// secretbox with a random per-user key kept in the data folder as "secret.key" (mode 0600, made on first
// use). Protected values are texts ("sb1:" + base64) so that they fit the settings store.
namespace SecretBox {

// The protected form, or an empty text if protection failed (the caller must then not store the secret).
QString protect(const QString& plain);
// The plain text, or nullopt when the value cannot be opened (wrong key, damaged, not protected). The
// failure is logged without the value.
std::optional<QString> unprotect(const QString& stored);
// Whether a stored text has the protected form (used to upgrade values kept in the clear by older builds).
bool looksProtected(const QString& stored);

} // namespace SecretBox
