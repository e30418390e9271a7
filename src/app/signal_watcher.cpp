#include "signal_watcher.h"

#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

QPointer<SignalWatcher> g_watcher;

#ifdef Q_OS_WIN

BOOL WINAPI consoleHandler(DWORD type) {
    // Closing the console ends the process as soon as this returns, too early for an orderly stop.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    // This runs on a thread of its own; a queued call hands the request to the event loop's thread.
    SignalWatcher* watcher = g_watcher.data();
    if (!watcher)
        return FALSE;
    QMetaObject::invokeMethod(
        watcher, [watcher] { Q_EMIT watcher->terminationRequested(SIGTERM); }, Qt::QueuedConnection);
    return TRUE;
}

#else

// [0] is written by the handler, [1] read by the notifier.
int g_pipe[2] = {-1, -1};

void onSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Only async-signal-safe calls here; a full pipe already holds a wake-up, so a failed write loses
    // nothing.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
    errno = saved;
}

#endif

} // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    if (g_watcher)
        return;
    g_watcher = this;
#ifdef Q_OS_WIN
    m_installed = SetConsoleCtrlHandler(consoleHandler, TRUE) != 0;
#else
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        return;
    for (const int fd : g_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::_onWake);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
#endif
}

SignalWatcher::~SignalWatcher() {
    if (g_watcher != this)
        return;
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(consoleHandler, FALSE);
#else
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
#endif
    g_watcher = nullptr;
}

void SignalWatcher::_onWake() {
#ifndef Q_OS_WIN
    unsigned char byte = 0;
    int last = 0;
    while (::read(g_pipe[1], &byte, 1) == 1)
        last = byte;
    if (last != 0)
        Q_EMIT terminationRequested(last);
#endif
}
