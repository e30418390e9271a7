/*
 * Shows why the child services failed to start and lets the user try again. retry runs the stored
 * Retry callback with busy set while it runs, and the single changed signal refreshes both message
 * and busy. A new failure replaces the error shown; a success leaves the old text in place.
 */
#include "start_failed_screen.h"

#include "log.h"

#include <QPointer>
#include <exception>

StartFailedScreen::StartFailedScreen(QString error, Retry retry, QObject* parent)
    : QObject(parent), m_error(std::move(error)), m_retry(std::move(retry)) {}

QString StartFailedScreen::message() const {
    return QStringLiteral("Quendoral không khởi động được phần giám sát của máy này: ") + m_error +
           QStringLiteral("\n\nNếu Quendoral đang chạy ở chế độ không cửa sổ, hãy tắt nó rồi bấm “Thử lại”.");
}

void StartFailedScreen::retry() {
    // A retry that is already running makes further clicks do nothing.
    if (m_busy)
        return;
    [](QPointer<StartFailedScreen> self) -> QCoro::Task<void> {
        if (self)
            co_await self->_retry();
    }(QPointer<StartFailedScreen>(this));
}

QCoro::Task<void> StartFailedScreen::_retry() {
    QPointer self(this);
    // changed is emitted before the await, so the busy state shows while the callback runs.
    m_busy = true;
    Q_EMIT changed();
    QString error;
    try {
        co_await m_retry();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("lỗi không rõ");
    }
    // The callback may destroy this screen, so members are left alone once it is gone.
    if (!self)
        co_return;
    m_busy = false;
    if (!error.isEmpty()) {
        Log::write(u"StartFailedScreen", QStringLiteral("Vẫn chưa khởi động được: ") + error);
        m_error = error;
    }
    Q_EMIT changed();
}
