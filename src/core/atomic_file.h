#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace AtomicFile {

// Replaces the file at path with data in one step (temporary file in the same folder, flushed, renamed
// over the old one): a process killed at any moment leaves either the old or the new content.
// Creates the folder when missing. `permissions` (e.g. 0600) is applied to the new file when not 0.
bool write(const QString& path, const QByteArray& data, int permissions = 0);

// The whole file, or nullopt when it does not exist or cannot be read.
std::optional<QByteArray> read(const QString& path);

// Moves a damaged file aside as path + ".corrupt-" + timestamp so that nothing is silently destroyed.
// Returns the new path or an empty text on failure.
QString moveAside(const QString& path);

} // namespace AtomicFile
