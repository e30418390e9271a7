#include "win_native.h"

#ifdef Q_OS_WIN
#include "win32_native.h"
using PlatformNative = Win32Native;
#else
#include "other_win_native.h"
using PlatformNative = OtherWinNative;
#endif

namespace {
WinNative* g_installed = nullptr;
}

WinNative& WinNative::instance() {
    static PlatformNative platformNative;
    return g_installed ? *g_installed : platformNative;
}

void WinNative::setInstance(WinNative* native) {
    g_installed = native;
}
