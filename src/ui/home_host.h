#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>
#include <functional>

class AppController;
class RuleStore;
class ScheduleEnforcer;

// What the child home screen needs from the running child services. The program's start-up implements it
// over the services bundle; tests implement it over services they build themselves.
class HomeHost {
public:
    using LinkRequestPrompt = std::function<void(const QVariantMap& payload)>;

    virtual ~HomeHost() = default;

    virtual AppController& controller() = 0;
    virtual ScheduleEnforcer& enforcer() = 0;
    virtual RuleStore& ruleStore() = 0;
    virtual QString pairingCode() = 0;
    // The address the LAN server reported when it started.
    virtual QString lanIp() const = 0;
    virtual quint16 lanPort() const { return 7291; }
    // The child's name as the parent last set it.
    virtual QString childName() const = 0;
    virtual QCoro::Task<void> setOnline(bool online) = 0;
    // Registers the screen's question for LAN link requests; an empty function unregisters it.
    virtual void setLinkRequestPrompt(LinkRequestPrompt prompt) = 0;
    // Stops the child services, forgets the role and shows the role chooser. The home screen is destroyed on
    // the way, so the caller must not touch it afterwards.
    virtual void switchRole() = 0;
};
