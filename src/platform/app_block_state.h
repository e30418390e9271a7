#pragma once

#include <QString>
#include <QStringList>

// What the device controller knows about executables, as the annotated application list needs it.
class AppBlockState {
public:
    virtual ~AppBlockState() = default;
    // Every foreground executable seen since start, in first-seen order.
    virtual QStringList seenApps() const = 0;
    virtual bool isSystemApp(const QString& exe) const = 0;
    virtual bool isBlocked(const QString& exe) const = 0;
    virtual bool isAllowedWhenLocked(const QString& exe) const = 0;
    // The controller's block decision for the executable right now.
    virtual bool isEffectivelyBlocked(const QString& exe) const = 0;
};
