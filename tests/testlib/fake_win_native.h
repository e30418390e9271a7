#pragma once

#include "win_native.h"

#include <QQueue>
#include <QStringList>

// Scriptable native layer: a queue of foreground executables (the last one stays once the queue runs
// dry), a record of minimise calls, a settable GUID and firewall state.
class FakeWinNative final : public WinNative {
public:
    QQueue<QString> foregroundQueue;
    QString currentForeground;
    QStringList minimized; // the foreground executable at each minimise call
    QString guid;
    bool firewallRule = true;
    int firewallAddCalls = 0;

    void setForeground(const QString& exe) {
        foregroundQueue.clear();
        currentForeground = exe;
    }
    QString foregroundExe() override {
        if (!foregroundQueue.isEmpty())
            currentForeground = foregroundQueue.dequeue();
        return currentForeground;
    }
    QString exeOfPid(quint32) override { return {}; }
    void minimizeForeground() override { minimized.append(currentForeground); }
    QString machineGuid() override { return guid; }
    QCoro::Task<bool> hasFirewallRule() override { co_return firewallRule; }
    QCoro::Task<void> addFirewallRuleElevated() override {
        ++firewallAddCalls;
        co_return;
    }
};

// Installs a fake for the lifetime of a scope.
class ScopedNative final {
public:
    explicit ScopedNative(WinNative& n) { WinNative::setInstance(&n); }
    ~ScopedNative() { WinNative::setInstance(nullptr); }
    ScopedNative(const ScopedNative&) = delete;
    ScopedNative& operator=(const ScopedNative&) = delete;
};
