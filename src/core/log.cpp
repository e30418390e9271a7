/*
 * Sends each diagnostic line to standard output as UTF-8 and flushes after every line, so no
 * output waits in the stdio buffer. The same text without the line break then goes to the test
 * sink, if one is set.
 */
#include "log.h"

#include <cstdio>

namespace {
// A plain function pointer; setSink(nullptr) turns the hook off.
Log::Sink g_sink = nullptr;
}

void Log::write(QStringView cls, const QString& message) {
    const QString line = QStringLiteral("[") + cls.toString() + QStringLiteral("] ") + message;
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (g_sink)
        g_sink(line);
}

void Log::setSink(Sink sink) { g_sink = sink; }
