#include "other_win_native.h"

QString OtherWinNative::foregroundExe() {
    return {};
}

QString OtherWinNative::exeOfPid(quint32) {
    return {};
}

void OtherWinNative::minimizeForeground() {}

QString OtherWinNative::machineGuid() {
    return {};
}

QCoro::Task<bool> OtherWinNative::hasFirewallRule() {
    co_return true;
}

QCoro::Task<void> OtherWinNative::addFirewallRuleElevated() {
    co_return;
}
