/*
 * Holds the process clock. A file-local system clock serves whenever no override pointer has been
 * installed, and setCurrent(nullptr) returns to it.
 */
#include "clock.h"

namespace {
const SystemClock g_system;
const Clock* g_current = nullptr;
} // namespace

const Clock& Clock::current() { return g_current ? *g_current : g_system; }

void Clock::setCurrent(const Clock* clock) { g_current = clock; }
