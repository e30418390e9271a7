/*
 * Adapts the running ChildServices bundle to the HomeHost interface that the home screen uses.
 * Each accessor forwards to the bundle. The string and port accessors fall back to an empty value
 * or HomeHost's own port when the guarded pointer is null. switchRole runs the callback given at
 * construction.
 */
#include "child_home_host.h"

#include "child_services.h"
#include "device_identity_store.h"

ChildHomeHost::ChildHomeHost(ChildServices& services, std::function<void()> switchRole, QObject* parent)
    : QObject(parent), m_services(&services), m_switchRole(std::move(switchRole)) {}

AppController& ChildHomeHost::controller() {
    return m_services->controller();
}

ScheduleEnforcer& ChildHomeHost::enforcer() {
    return m_services->enforcer();
}

RuleStore& ChildHomeHost::ruleStore() {
    return m_services->ruleStore();
}

QString ChildHomeHost::pairingCode() {
    return m_services ? m_services->identity().pairingCode() : QString();
}

QString ChildHomeHost::lanIp() const {
    return m_services ? m_services->lanIp() : QString();
}

quint16 ChildHomeHost::lanPort() const {
    const quint16 port = m_services ? m_services->apiPort() : 0;
    // A zero port means the server is not running or there is no bundle; in that case the base
    // class's port is reported instead of 0.
    return port ? port : HomeHost::lanPort();
}

QString ChildHomeHost::childName() const {
    return m_services ? m_services->childName()->value : QString();
}

QCoro::Task<void> ChildHomeHost::setOnline(bool online) {
    // The check runs on a local QPointer copy, so a bundle already destroyed gives a task that
    // finishes without doing anything.
    QPointer<ChildServices> services = m_services;
    if (services)
        co_await services->setOnline(online);
}

void ChildHomeHost::setLinkRequestPrompt(LinkRequestPrompt prompt) {
    if (m_services)
        m_services->setLinkRequestPrompt(std::move(prompt));
}

void ChildHomeHost::switchRole() {
    if (m_switchRole)
        m_switchRole();
}
