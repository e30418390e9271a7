#pragma once

#include <QCoro/QCoroTask>
#include <QTest>
#include <functional>

// QVERIFY/QCOMPARE end the function with `return`, which a coroutine cannot do; these end it with co_return.
#define CO_VERIFY(statement)                                                                                 \
    do {                                                                                                     \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__))               \
            co_return;                                                                                       \
    } while (false)

#define CO_VERIFY2(statement, description)                                                                   \
    do {                                                                                                     \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, description, __FILE__, __LINE__))      \
            co_return;                                                                                       \
    } while (false)

#define CO_COMPARE(actual, expected)                                                                         \
    do {                                                                                                     \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__))                      \
            co_return;                                                                                       \
    } while (false)

namespace TestLib {

// Runs a coroutine test body on the event loop until it finishes or `timeoutMs` passes. A time-out or an
// exception escaping the body is a test failure. Use with QVERIFY(TestLib::runCoro(...)) or check
// QTest::currentTestFailed() afterwards.
bool runCoro(std::function<QCoro::Task<void>()> body, int timeoutMs = 10000);

// Processes events until pred() holds or the time runs out; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Lets the event loop run for about ms milliseconds (for "nothing happens" checks only).
void processEventsFor(int ms);

} // namespace TestLib

// Shorthand inside a test slot: the body is a lambda returning QCoro::Task<void>.
#define RUN_CORO(...)                                                                                        \
    do {                                                                                                     \
        if (!TestLib::runCoro(__VA_ARGS__))                                                                  \
            return;                                                                                          \
    } while (false)
