/*
 * Runs the close-window question as a coroutine. ask() opens the dialog and suspends until
 * finished is emitted, and accept() or cancel() from QML end it through close(). Tray availability
 * is read when the dialog opens and decides both the default choice and whether running hidden can
 * be picked at all.
 */
#include "exit_or_hide_dialog.h"

#include "tray_service.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

ExitOrHideDialog::ExitOrHideDialog(TrayService& tray, QObject* parent) : QObject(parent), m_tray(&tray) {}

QCoro::Task<QString> ExitOrHideDialog::ask() {
    // A second ask() while the dialog is open keeps the current choice and simply waits for the
    // same finished signal.
    if (!m_open) {
        m_trayAvailable = m_tray->trayAvailable();
        m_runHidden = m_trayAvailable;
        m_open = true;
        Q_EMIT changed();
        Q_EMIT openChanged();
    }
    // Resumes on the next emission of finished, carrying "quit", "hide" or an empty string.
    const QString answer = co_await qCoro(this, &ExitOrHideDialog::finished);
    co_return answer;
}

QCoro::Task<void> ExitOrHideDialog::_askExitOrHide() {
    // The dialog may be destroyed while the question is open; the guard keeps the code from
    // reaching m_tray then.
    QPointer self(this);
    const QString answer = co_await ask();
    if (!self)
        co_return;
    if (answer == QLatin1String("quit"))
        co_await m_tray->quitNow();
    else if (answer == QLatin1String("hide"))
        m_tray->hideToTray();
}

void ExitOrHideDialog::setRunHidden(bool hidden) {
    // Without a tray the box stays unticked: hiding would strand the window.
    const bool value = hidden && m_trayAvailable;
    // A set that changes nothing emits nothing.
    if (m_runHidden == value)
        return;
    m_runHidden = value;
    Q_EMIT changed();
}

QString ExitOrHideDialog::checkboxSubtitle() const {
    return m_trayAvailable
               ? QStringLiteral("App vẫn chạy ở góc phải thanh taskbar, mở lại bằng cách bấm vào icon.")
               : QStringLiteral("Không dùng được: máy này không tạo được icon khay.");
}

QString ExitOrHideDialog::mainButtonText() const {
    return m_runHidden ? QStringLiteral("Chạy ẩn") : QStringLiteral("Thoát hẳn");
}

void ExitOrHideDialog::accept() {
    if (m_open)
        close(m_runHidden ? QStringLiteral("hide") : QStringLiteral("quit"));
}

void ExitOrHideDialog::cancel() {
    if (m_open)
        close(QString());
}

void ExitOrHideDialog::close(const QString& answer) {
    // open is cleared before finished, so a resuming caller already sees the dialog closed.
    m_open = false;
    Q_EMIT openChanged();
    Q_EMIT finished(answer);
}
