/*
 * Drives QCoro tasks to completion from ordinary test slots by spinning the event loop. runCoro
 * wraps the body so its outcome lands in a shared State, then waits with waitUntil until done is
 * set. processEventsFor runs the loop for a fixed span of time.
 */
#include "coro_test.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <memory>

namespace {
// Shared, so a leaked task can still write here after runCoro has returned.
struct State {
    bool done = false;
    QString error;
};

QCoro::Task<void> wrap(std::function<QCoro::Task<void>()> body, std::shared_ptr<State> state) {
    try {
        co_await body();
    } catch (const std::exception& e) {
        state->error = QString::fromUtf8(e.what());
    } catch (...) {
        state->error = QStringLiteral("unknown exception");
    }
    // Set on every path, whether the body threw or not.
    state->done = true;
}
} // namespace

bool TestLib::runCoro(std::function<QCoro::Task<void>()> body, int timeoutMs) {
    auto state = std::make_shared<State>();
    // The task stays alive after a time-out: destroying a suspended frame that others still resume is worse
    // than leaking it in a failing test.
    auto* task = new QCoro::Task<void>(wrap(std::move(body), state));
    const bool finished = waitUntil([&] { return state->done; }, timeoutMs);
    if (!finished) {
        QTest::qFail("coroutine test body timed out", __FILE__, __LINE__);
        return false;
    }
    delete task;
    if (!state->error.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("exception: ") + state->error), __FILE__, __LINE__);
        return false;
    }
    // Also false when a CO_ check already failed inside the body.
    return !QTest::currentTestFailed();
}

bool TestLib::waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // Checked once more at expiry, so a success at the last moment still counts.
        if (deadline.hasExpired())
            return pred();
        // Handles up to 20 ms of pending events, then runs a 5 ms nested loop so timers fire
        // without busy spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!pred()) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    return true;
}

void TestLib::processEventsFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QEventLoop loop;
        // Slices last 1 to 5 ms: at most 5 so the span is not overshot by much, and at least 1 so
        // a slice is never zero.
        QTimer::singleShot(std::min<qint64>(5, std::max<qint64>(1, deadline.remainingTime())), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}
