#pragma once

#include <QStringList>

// Collects the program's log lines for tests that check what was logged.
namespace TestLib {

// Clears the collected lines and starts collecting every line the program logs.
void captureLog();
void stopCapturingLog();
// The lines logged since captureLog(); a test may clear it between steps.
QStringList& loggedLines();

} // namespace TestLib
