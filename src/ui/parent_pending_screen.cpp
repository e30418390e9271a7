/*
 * Backs the parent-role screen. It gives QML fixed texts, a tray whose exit needs no PIN, and a
 * close question answered by an ExitOrHideDialog that the screen owns as a child. start must be
 * called to install the tray and route window closes to that dialog. chooseAgain removes the tray
 * and asks the host to bring back the role chooser.
 */
#include "parent_pending_screen.h"

#include "exit_or_hide_dialog.h"
#include "log.h"
#include "tray_service.h"
#include "version_text.h"

#include <QPointer>
#include <exception>

namespace {

// Runs the close question as a detached coroutine. It does nothing if the dialog is already gone,
// and it logs exceptions so none escape a task that nobody awaits.
QCoro::Task<void> askDetached(QPointer<ExitOrHideDialog> dialog) {
    if (!dialog)
        co_return;
    try {
        co_await dialog->_askExitOrHide();
    } catch (const std::exception& e) {
        Log::write(u"ParentPendingScreen", QStringLiteral("Lỗi khi đóng: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

ParentPendingScreen::ParentPendingScreen(ParentPendingHost& host, TrayService& tray, QObject* parent)
    : QObject(parent), m_host(&host), m_tray(&tray), m_closeDialog(new ExitOrHideDialog(tray, this)) {}

void ParentPendingScreen::start() {
    // false means exiting from the tray menu does not ask for the parent PIN.
    m_tray->install(QStringLiteral("Quendoral — Phụ huynh"), false);
    QPointer<ExitOrHideDialog> dialog(m_closeDialog);
    // The handler captures a QPointer rather than the screen, so a close that arrives after the
    // screen and its dialog are destroyed is skipped inside askDetached.
    m_tray->setCloseHandler([dialog] { askDetached(dialog); });
}

QString ParentPendingScreen::message() {
    return QStringLiteral("Bảng điều khiển dành cho phụ huynh chưa có trong phiên bản này: chưa tìm, kết nối "
                          "hay điều khiển được máy của trẻ từ cửa sổ này.");
}

QString ParentPendingScreen::hint() {
    return QStringLiteral(
        "Trong lúc chờ, có thể liên kết và điều khiển máy trẻ bằng dòng lệnh “quendoral ctl” "
        "(xem “quendoral --help”). Máy của trẻ vẫn tự bảo vệ khi chạy Quendoral ở vai trò Trẻ em. "
        "Nếu chọn nhầm vai trò, bấm “Chọn lại vai trò”.");
}

QString ParentPendingScreen::versionText() const {
    return appVersionText();
}

void ParentPendingScreen::chooseAgain() {
    // A coroutine lambda invoked at once. The QPointer is passed by value so it lives in the
    // coroutine frame, which lets the body check whether the screen still exists before awaiting.
    [](QPointer<ParentPendingScreen> self) -> QCoro::Task<void> {
        try {
            if (self)
                co_await self->_chooseAgain();
        } catch (const std::exception& e) {
            Log::write(u"ParentPendingScreen",
                       QStringLiteral("Không đổi được vai trò: ") + QString::fromUtf8(e.what()));
        }
    }(QPointer<ParentPendingScreen>(this));
}

QCoro::Task<void> ParentPendingScreen::_chooseAgain() {
    // Done before switching: it removes the tray, clears the close handler that captured this
    // screen's dialog, and lets closing the last window quit again.
    m_tray->prepareForExit();
    co_await m_host->backToRoleChooser();
}
