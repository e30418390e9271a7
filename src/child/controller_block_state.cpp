/*
 * Answers block questions through a QPointer to the controller. Once the controller is destroyed,
 * the seen list reads empty and every check reads false, except isSystemApp, which calls a static
 * function and needs no controller.
 */
#include "controller_block_state.h"

#include "app_controller.h"

ControllerBlockState::ControllerBlockState(AppController* controller) : m_controller(controller) {}

QStringList ControllerBlockState::seenApps() const {
    return m_controller ? m_controller->seenApps() : QStringList();
}

bool ControllerBlockState::isSystemApp(const QString& exe) const {
    return AppController::isSystemExe(exe);
}

bool ControllerBlockState::isBlocked(const QString& exe) const {
    return m_controller && m_controller->blockedSet().contains(exe);
}

bool ControllerBlockState::isAllowedWhenLocked(const QString& exe) const {
    return m_controller && m_controller->allowedSet().contains(exe);
}

bool ControllerBlockState::isEffectivelyBlocked(const QString& exe) const {
    return m_controller && m_controller->_shouldBlock(exe);
}
