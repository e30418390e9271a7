#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The few operating-system operations the child agent needs beyond files, sockets and settings. Every
// operation has a failure result instead of an error, so that the rest of the program runs unchanged on a
// system where an operation is unavailable.
class WinNative {
public:
    virtual ~WinNative() = default;

    // Lower-case file name of the executable owning the foreground window ("chrome.exe"), or "".
    virtual QString foregroundExe() = 0;
    // Lower-case executable file name of a process, or "".
    virtual QString exeOfPid(quint32 pid) = 0;
    virtual void minimizeForeground() = 0;
    // The machine GUID, or "".
    virtual QString machineGuid() = 0;
    // True when the inbound LAN rule exists, and also when the check cannot be made.
    virtual QCoro::Task<bool> hasFirewallRule() = 0;
    // Starts the elevation request that adds the firewall rules; errors are swallowed.
    virtual QCoro::Task<void> addFirewallRuleElevated() = 0;

    // The process-wide implementation: the platform's own unless a test installed another (not owned).
    static WinNative& instance();
    static void setInstance(WinNative* native);
};
