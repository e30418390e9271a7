#pragma once

#include <QString>
#include <QStringView>

// Diagnostic lines for support, never shown to users and never carrying a secret.
namespace Log {

// Writes "[" + cls + "] " + message and a line break to standard output.
void write(QStringView cls, const QString& message);

// Test hook: every line is also handed to this sink while it is set.
using Sink = void (*)(const QString& line);
void setSink(Sink sink);

} // namespace Log
