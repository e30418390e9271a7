/*
 * Keeps captured lines in one function-local static list, which the sink lambda appends to until
 * stopCapturingLog.
 */
#include "log_capture.h"

#include "log.h"

namespace TestLib {

QStringList& loggedLines() {
    static QStringList lines;
    return lines;
}

void captureLog() {
    loggedLines().clear();
    Log::setSink([](const QString& line) { loggedLines().append(line); });
}

void stopCapturingLog() {
    Log::setSink(nullptr);
}

} // namespace TestLib
