#pragma once

#include "home_host.h"

#include <QObject>
#include <QPointer>
#include <functional>

class ChildServices;

// The home screen's view of the running child services bundle.
class ChildHomeHost final : public QObject, public HomeHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChildHomeHost)
public:
    ChildHomeHost(ChildServices& services, std::function<void()> switchRole, QObject* parent = nullptr);

    AppController& controller() override;
    ScheduleEnforcer& enforcer() override;
    RuleStore& ruleStore() override;
    QString pairingCode() override;
    QString lanIp() const override;
    quint16 lanPort() const override;
    QString childName() const override;
    QCoro::Task<void> setOnline(bool online) override;
    void setLinkRequestPrompt(LinkRequestPrompt prompt) override;
    void switchRole() override;

private:
    // Never null while the screen runs: the screen is stopped before the bundle is shut down.
    QPointer<ChildServices> m_services;
    std::function<void()> m_switchRole;
};
