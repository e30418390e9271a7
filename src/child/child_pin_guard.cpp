/*
 * Answers PIN and guard questions with a short-lived AppController for each call. Every exception
 * becomes a log line and a fallback answer, so no exception from the controller reaches the
 * caller.
 */
#include "child_pin_guard.h"

#include "app_controller.h"
#include "child_guard_store.h"
#include "log.h"

#include <exception>

namespace {
void log(const QString& message) {
    Log::write(u"ChildPinGuard", message);
}

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("lỗi không rõ");
}
} // namespace

// Any failure, including constructing the controller, reads as no PIN.
QCoro::Task<bool> ChildPinGuard::hasPinOnDevice() {
    try {
        AppController controller;
        co_return co_await controller.hasPin();
    } catch (...) {
        log(QStringLiteral("Không đọc được PIN: ") + describe(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> ChildPinGuard::isGuardActiveOnDevice() {
    try {
        AppController controller;
        co_return controller.isAppGuardActive();
    } catch (...) {
        log(QStringLiteral("Không đọc được cờ bảo vệ: ") + describe(std::current_exception()));
    }
    // Reached only when the controller threw; the stored API flag then stands in for the
    // controller's.
    const ChildGuardStore store = co_await ChildGuardStore::create();
    co_return store.isGuardActive();
}

QCoro::Task<void> ChildPinGuard::enableGuardAfterPinApplied() {
    if (!co_await hasPinOnDevice())
        co_return;
    // The stored flag is written before the controller's, so a failing controller still leaves the
    // API flag on.
    ChildGuardStore store = co_await ChildGuardStore::create();
    co_await store.setActive(true);
    try {
        AppController controller;
        controller.setAppGuard();
    } catch (...) {
        log(QStringLiteral("Không bật được cờ bảo vệ: ") + describe(std::current_exception()));
    }
}
