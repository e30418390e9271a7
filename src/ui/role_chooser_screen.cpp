/*
 * Drives the first choice of role. pickParent and pickChild start a detached coroutine that stores
 * the role through the host, also starts the child services for the child role, and then asks the
 * host to replace the screen. busy blocks further picks while this runs, and errorText reports a
 * failure. A QPointer is checked after each await because the chooser may be destroyed meanwhile.
 */
#include "role_chooser_screen.h"

#include "error_text.h"
#include "log.h"
#include "version_text.h"

#include <QPointer>
#include <exception>

RoleChooserScreen::RoleChooserScreen(RoleChooserHost& host, QObject* parent)
    : QObject(parent), m_host(&host) {}

QString RoleChooserScreen::versionText() const {
    return appVersionText();
}

void RoleChooserScreen::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void RoleChooserScreen::setErrorText(const QString& text) {
    if (m_errorText == text)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

// Clicks are ignored while busy, so two role stores never run at once.
void RoleChooserScreen::pickParent() {
    if (!m_busy)
        detached(false);
}

void RoleChooserScreen::pickChild() {
    if (!m_busy)
        detached(true);
}

// Callers discard the returned task, so every exception is caught and logged here. Members are
// touched only if the chooser still exists; busy is cleared so the user can pick again.
QCoro::Task<void> RoleChooserScreen::detached(bool child) {
    QPointer self(this);
    try {
        if (child)
            co_await _pickChild();
        else
            co_await _pickParent();
    } catch (...) {
        const QString error = describeException(std::current_exception());
        Log::write(u"RoleChooserScreen", QStringLiteral("Không chọn được vai trò: ") + error);
        if (self) {
            setBusy(false);
            setErrorText((child ? QStringLiteral("Không khởi động được chế độ Trẻ em: ")
                                : QStringLiteral("Không lưu được vai trò: ")) +
                         error);
        }
    }
}

QCoro::Task<void> RoleChooserScreen::_pickParent() {
    QPointer self(this);
    setBusy(true);
    setErrorText({});
    co_await m_host->storeRole(false);
    if (!self)
        co_return;
    // busy is cleared before the hand-over, since nothing in this method uses the chooser after
    // showParentScreen.
    setBusy(false);
    m_host->showParentScreen();
}

QCoro::Task<void> RoleChooserScreen::_pickChild() {
    QPointer self(this);
    setBusy(true);
    setErrorText({});
    co_await m_host->storeRole(true);
    if (!self)
        co_return;
    // If startChild throws, the child role stays stored and detached shows the error with the
    // child wording.
    co_await m_host->startChild();
    if (!self)
        co_return;
    setBusy(false);
    m_host->showChildShell();
}
