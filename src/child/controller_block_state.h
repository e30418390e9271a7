#pragma once

#include "app_block_state.h"

#include <QPointer>

class AppController;

// The controller's lists and block decision as the application scanner reads them. The scan may take tens
// of seconds; a controller that is gone by then reads as holding no lists.
class ControllerBlockState final : public AppBlockState {
public:
    explicit ControllerBlockState(AppController* controller);

    QStringList seenApps() const override;
    bool isSystemApp(const QString& exe) const override;
    bool isBlocked(const QString& exe) const override;
    bool isAllowedWhenLocked(const QString& exe) const override;
    bool isEffectivelyBlocked(const QString& exe) const override;

private:
    QPointer<AppController> m_controller;
};
