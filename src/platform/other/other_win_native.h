#pragma once

#include "win_native.h"

// Stands in for the Windows operations elsewhere: nothing is in the foreground, nothing is minimised, the
// machine has no GUID and the firewall counts as open, so no prompt to open it is ever shown.
class OtherWinNative final : public WinNative {
public:
    QString foregroundExe() override;
    QString exeOfPid(quint32 pid) override;
    void minimizeForeground() override;
    QString machineGuid() override;
    QCoro::Task<bool> hasFirewallRule() override;
    QCoro::Task<void> addFirewallRuleElevated() override;
};
