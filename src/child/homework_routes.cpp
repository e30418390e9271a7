/*
 * HTTP handlers for the homework that keeps the PC locked. Each handler takes a guard on the
 * server with alive() before awaiting and checks it with ensureAlive after every await. Each one
 * reads or writes through a fresh HomeworkStore, then awaits the enforcer's evaluate so the lock
 * reflects the stored state, and only then emits its event. approve and clear share _finish and
 * differ only in the event name and the reply text.
 */
#include "homework_routes.h"

#include "child_server.h"
#include "clock.h"
#include "homework_store.h"
#include "schedule_enforcer.h"

#include <QVariantMap>

QCoro::Task<HttpReply> HomeworkRoutes::get(const HttpRequest&) {
    const QPointer<ChildServer> server = alive();
    const HomeworkStore store = co_await HomeworkStore::create();
    ensureAlive(server);
    co_return reply(store.load().toJson());
}

QCoro::Task<HttpReply> HomeworkRoutes::set(const HttpRequest& request) {
    // The body is checked before anything is awaited. Missing or whitespace-only content answers
    // 400 without opening the store, and a missing deadlineMinutes counts as 0.
    const QJsonObject body = ChildServer::_parseBody(request);
    const QString content = stringField(body, QStringLiteral("content")).value_or(QString()).trimmed();
    const int minutes = intField(body, QStringLiteral("deadlineMinutes"), 0);
    if (content.isEmpty())
        co_return error(400, QStringLiteral("Chưa nhập nội dung bài tập."));
    const QPointer<ChildServer> server = alive();
    HomeworkStore store = co_await HomeworkStore::create();
    ensureAlive(server);
    // A single clock reading gives both the id and createdAt.
    const qint64 t = Clock::current().nowMs();
    Homework homework;
    homework.id = QString::number(t);
    homework.content = content;
    homework.status = QStringLiteral("assigned");
    homework.createdAt = t;
    homework.submittedAt = 0;
    // Example: 30 minutes at t = 1,000,000 gives a deadline of 1,000,000 + 1,800,000 = 2,800,000.
    // Zero or negative minutes store 0, meaning no deadline. The value is widened to 64 bits
    // before it is multiplied.
    homework.deadlineAt = minutes > 0 ? t + qint64(minutes) * 60000 : 0;
    requireStored(co_await store.save(homework), "bài tập");
    ensureAlive(server);
    // The evaluation runs only after the save has completed, so it sees the new homework.
    co_await enforcer().evaluate();
    ensureAlive(server);
    // The event carries the trimmed content.
    emitEvent(QStringLiteral("homework_set"), QVariantMap{{QStringLiteral("content"), content}});
    co_return message(QStringLiteral("Đã giao bài — máy trẻ đã khóa tới khi làm xong."));
}

QCoro::Task<HttpReply> HomeworkRoutes::submit(const HttpRequest&) {
    const QPointer<ChildServer> server = alive();
    HomeworkStore store = co_await HomeworkStore::create();
    ensureAlive(server);
    const Homework homework = store.load();
    // With no active homework this is not an error: it replies with a message and stores nothing.
    if (!homework.isActive())
        co_return message(QStringLiteral("Không có bài tập nào."));
    // copyWith receives the submission time. The event below uses the content of the homework as
    // it was loaded.
    requireStored(co_await store.save(homework.copyWith(Clock::current().nowMs())), "bài tập");
    ensureAlive(server);
    co_await enforcer().evaluate();
    ensureAlive(server);
    emitEvent(QStringLiteral("homework_submitted"),
              QVariantMap{{QStringLiteral("content"), homework.content}});
    co_return message(QStringLiteral("Đã gửi cho bố mẹ — chờ bố mẹ duyệt để mở máy."));
}

QCoro::Task<HttpReply> HomeworkRoutes::approve(const HttpRequest&) {
    return _finish(QStringLiteral("homework_approved"), QStringLiteral("Đã duyệt — máy trẻ được mở."));
}

QCoro::Task<HttpReply> HomeworkRoutes::clear(const HttpRequest&) {
    return _finish(QStringLiteral("homework_cleared"), QStringLiteral("Đã gỡ bài tập."));
}

// Removes the stored homework whatever its status, so both approve and clear leave no homework
// behind.
QCoro::Task<HttpReply> HomeworkRoutes::_finish(QString event, QString text) {
    const QPointer<ChildServer> server = alive();
    HomeworkStore store = co_await HomeworkStore::create();
    ensureAlive(server);
    requireStored(co_await store.clear(), "bài tập");
    ensureAlive(server);
    co_await enforcer().evaluate();
    ensureAlive(server);
    emitEvent(event);
    co_return message(text);
}
