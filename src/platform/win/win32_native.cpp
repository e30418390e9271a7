#include "win32_native.h"

#include "exe_name.h"
#include "firewall_ops.h"
#include "process_runner.h"
#include "win32_calls.h"

#include <QDir>

QString Win32Native::foregroundExe() {
    const std::uint32_t pid = Win32Calls::foregroundProcessId();
    if (pid == 0)
        return {};
    return exeOfPid(pid);
}

QString Win32Native::exeOfPid(quint32 pid) {
    const std::wstring path = Win32Calls::processImagePath(pid);
    if (path.empty())
        return {};
    return ExeName::fromImagePath(QString::fromStdWString(path));
}

void Win32Native::minimizeForeground() {
    Win32Calls::forceMinimizeForeground();
}

QString Win32Native::machineGuid() {
    return QString::fromStdWString(Win32Calls::machineGuid());
}

QCoro::Task<bool> Win32Native::hasFirewallRule() {
    co_return co_await FirewallOps::hasRule(ProcessRunner::instance());
}

QCoro::Task<void> Win32Native::addFirewallRuleElevated() {
    co_await FirewallOps::addRuleElevated(ProcessRunner::instance(), QDir::tempPath());
}
