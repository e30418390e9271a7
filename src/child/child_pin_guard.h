#pragma once

#include <QCoro/QCoroTask>

// PIN and guard questions asked from places that hold no controller (the API routes, the relay executor).
// Each call uses its own controller without a monitor, only to reach the settings.
namespace ChildPinGuard {

// false on any error.
QCoro::Task<bool> hasPinOnDevice();
// The controller's guard flag; the API's guard flag if that cannot be read.
QCoro::Task<bool> isGuardActiveOnDevice();
// Right after a PIN was set remotely: with a PIN on the device, the guard goes on in both places.
QCoro::Task<void> enableGuardAfterPinApplied();

} // namespace ChildPinGuard
