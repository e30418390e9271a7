/*
 * Runs the windowed program's start-up and switches its screens. start defers _startUp to the
 * event loop, where it takes the single-instance lock for the data folder and runs the start-up
 * steps. It then loads the window, reads the server address override and the stored role, and
 * shows the child home, the parent screen or the role chooser. Child services must start before
 * the home page is shown; if they fail, a screen offers a retry. Switching role stops the home
 * page and the services, clears the role and returns to the chooser. With a screenshot path, the
 * program captures pictures and then quits.
 */
#include "gui_shell.h"

#include "app_paths.h"
#include "child_home_host.h"
#include "cli.h"
#include "cloud_config.h"
#include "error_text.h"
#include "home_page.h"
#include "log.h"
#include "role_store.h"
#include "start_failed_screen.h"
#include "startup.h"
#include "tray_service.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <exception>

namespace {

const QString kChildTooltip = QStringLiteral("Quendoral — đang bảo vệ");

void log(const QString& message) {
    Log::write(u"GuiShell", message);
}

// A retry from the failure screen; the shell may be gone by the time it is pressed.
QCoro::Task<void> retryChildServices(QPointer<GuiShell> shell) {
    // Each await may outlive the shell, so the QPointer is checked both before and after starting
    // the services.
    if (!shell)
        co_return;
    co_await shell->startChild();
    if (shell)
        shell->showChildShell();
}

void centre(QQuickWindow* window) {
    if (!window || !window->screen())
        return;
    const QRect area = window->screen()->availableGeometry();
    // For an available area of 1920x1040 at (0,0), the centre is (959,519); an 800x600 window is
    // then placed at (559,219).
    window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

} // namespace

GuiShell::GuiShell(GuiOptions options, ChildServicesOptions services, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_servicesOptions(services),
      m_instance(AppPaths::dataDir()) {}

GuiShell::~GuiShell() {
    // Drops the tray's link to this shell's window before the shell goes.
    TrayService::instance().setWindow(nullptr);
}

void GuiShell::start() {
    // A zero-delay timer lets start return at once; the start-up then runs inside the event loop
    // started by QApplication::exec.
    QTimer::singleShot(0, this, [this] { _startDetached(); });
}

// The returned task is not awaited by anyone, so every exception is caught here and ends the
// program with code 1.
QCoro::Task<void> GuiShell::_startDetached() {
    try {
        co_await _startUp();
    } catch (...) {
        // Only the child services can fail here, and they have their own screen; anything else is a fault.
        log(QStringLiteral("Khởi động lỗi: ") + describeException(std::current_exception()));
        QCoreApplication::exit(1);
    }
}

QCoro::Task<void> GuiShell::_startUp() {
    // Checked after each await below, since the shell may be destroyed while _startUp is
    // suspended.
    QPointer self(this);
    // Awaited into a variable: GCC 12 destroys a task awaited inside an if condition too early.
    const bool ours = co_await m_instance.acquire();
    if (!ours) {
        Cli::printOut(
            QStringLiteral("Quendoral đã đang chạy với thư mục dữ liệu này; đã đưa cửa sổ của nó lên "
                           "trước. / Quendoral already runs for this data folder; its window was "
                           "brought to the front.\n"));
        QCoreApplication::exit(0);
        co_return;
    }
    if (!self)
        co_return;
    // Later launches for the same data folder bring this window back from the tray.
    connect(&m_instance, &SingleInstance::showRequested, this,
            [] { TrayService::instance().showFromTray(); });

    Startup::_loadAppVersion();
    Startup::_migrateLegacyAppData();
    Startup::_restoreFromSecureBackup();

    m_window = m_shell.load(m_engine);
    // Without a window there is nothing to show, so the program exits with code 1.
    if (!m_window) {
        Cli::printErr(QStringLiteral("quendoral: không tạo được cửa sổ / could not create the window\n"));
        QCoreApplication::exit(1);
        co_return;
    }
    TrayService::instance().setWindow(m_window);
    // Only the first size is applied at start; the others are used when the pictures are taken.
    if (!m_options.windowSizes.isEmpty()) {
        m_window->resize(m_options.windowSizes.constFirst());
        centre(m_window);
    }

    // A failure to read the override is only logged, and start-up continues.
    try {
        co_await CloudConfig::loadOverride();
    } catch (...) {
        log(QStringLiteral("Không đọc được địa chỉ máy chủ: ") + describeException(std::current_exception()));
    }
    if (!self)
        co_return;

    const RoleStore roles = co_await RoleStore::create();
    if (!self)
        co_return;
    switch (roles.getRole()) {
    case AppRole::child:
        co_await _showChildRole();
        break;
    case AppRole::parent:
        showParentScreen();
        break;
    case AppRole::none:
        showRoleChooser();
        break;
    }
    if (!self)
        co_return;
    log(QStringLiteral("Đã mở cửa sổ (") + m_shell.page() + QStringLiteral(")."));
    if (!m_options.screenshotPath.isEmpty())
        co_await _takeScreenshots();
}

// A failure here leads to the failure screen instead of propagating, so _startDetached does not
// end the program.
QCoro::Task<void> GuiShell::_showChildRole() {
    try {
        co_await startChild();
    } catch (...) {
        const QString error = describeException(std::current_exception());
        log(QStringLiteral("Không khởi động được dịch vụ của máy trẻ: ") + error);
        showStartFailed(error);
        co_return;
    }
    showChildShell();
}

QCoro::Task<void> GuiShell::storeRole(bool child) {
    RoleStore roles = co_await RoleStore::create();
    co_await roles.setRole(child ? AppRole::child : AppRole::parent);
}

// The tray icon is installed only after the services have started; an exception skips it.
QCoro::Task<void> GuiShell::startChild() {
    co_await startChildServices(m_servicesOptions);
    TrayService::instance().install(kChildTooltip, true);
}

// The services may be missing, for example after a role switch, in which case the failure screen
// is shown instead.
void GuiShell::showChildShell() {
    ChildServices* services = ChildServices::current();
    if (!services) {
        showStartFailed(QStringLiteral("dịch vụ của máy trẻ không chạy"));
        return;
    }
    QPointer<GuiShell> self(this);
    // The callback holds only a QPointer, so pressing switch after the shell is gone does nothing.
    auto* host = new ChildHomeHost(*services, [self] {
        if (self)
            self->_switchRoleDetached();
    });
    auto* page = new HomePage(*host);
    // Owned by the page, so that it outlives the page's own clean-up.
    host->setParent(page);
    m_shell.show(QStringLiteral("home"), page);
    page->start();
}

void GuiShell::showParentScreen() {
    auto* screen = new ParentPendingScreen(*this, TrayService::instance());
    m_shell.show(QStringLiteral("parent"), screen);
    screen->start();
}

void GuiShell::showRoleChooser() {
    m_shell.show(QStringLiteral("chooser"), new RoleChooserScreen(*this));
}

void GuiShell::showStartFailed(const QString& error) {
    QPointer<GuiShell> self(this);
    // The retry holds a QPointer too, because the failure screen may outlive the shell.
    auto retry = [self] {
        return retryChildServices(self);
    };
    m_shell.show(QStringLiteral("failed"), new StartFailedScreen(error, retry));
}

// Clears the stored role, then shows the chooser.
QCoro::Task<void> GuiShell::backToRoleChooser() {
    RoleStore roles = co_await RoleStore::create();
    co_await roles.clear();
    showRoleChooser();
}

QCoro::Task<void> GuiShell::_switchRoleDetached() {
    try {
        co_await switchRole();
    } catch (...) {
        log(QStringLiteral("Đổi vai trò lỗi: ") + describeException(std::current_exception()));
    }
}

// The order matters: the home page is stopped, then the services are shut down and cleared, then
// the tray is prepared, and only then is the role cleared.
QCoro::Task<void> GuiShell::switchRole() {
    QPointer self(this);
    if (auto* home = qobject_cast<HomePage*>(m_shell.pageState()))
        home->stop();
    if (ChildServices* services = ChildServices::current()) {
        co_await services->shutdown();
        ChildServices::clearCurrent();
    }
    TrayService::instance().prepareForExit();
    if (!self)
        co_return;
    RoleStore roles = co_await RoleStore::create();
    co_await roles.clear();
    if (self)
        showRoleChooser();
}

QCoro::Task<void> GuiShell::_takeScreenshots() {
    QPointer self(this);
    // The requested dialog or notice opens only when the home page is the current page.
    if (auto* home = qobject_cast<HomePage*>(m_shell.pageState())) {
        if (m_options.screenshotOpen == QLatin1String("exit")) {
            home->exitApp();
        } else if (m_options.screenshotOpen == QLatin1String("notice")) {
            home->_snack(QStringLiteral("PIN không đúng. Vui lòng thử lại."), true, 60000);
        } else if (m_options.screenshotOpen == QLatin1String("link")) {
            home->_promptLinkRequest({{QStringLiteral("parentDeviceId"), QStringLiteral("sample")},
                                      {QStringLiteral("parentLabel"), QStringLiteral("Laptop của mẹ")},
                                      {QStringLiteral("parentIp"), QStringLiteral("192.168.1.50")}});
        }
    }
    QList<QSize> sizes = m_options.windowSizes;
    // With no sizes given, one picture is taken at the current size; screenshotFile then returns
    // the path unchanged.
    if (sizes.isEmpty())
        sizes.append(m_window->size());
    for (const QSize& size : sizes) {
        if (m_window->size() != size)
            m_window->resize(size);
        // Each size waits the full delay so the screen can settle after the resize.
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_options.screenshotDelayMs));
        if (!self || !m_window)
            co_return;
        const QImage image = m_window->grabWindow();
        const QString file = m_options.screenshotFile(size);
        // Creates the target folder first, so a path in a new folder can be saved.
        QDir().mkpath(QFileInfo(file).path());
        // An empty grab or a failed save ends the program with code 1, and the remaining sizes are
        // skipped.
        if (image.isNull() || !image.save(file, "PNG")) {
            Cli::printErr(QStringLiteral("quendoral: could not save ") + file + QLatin1Char('\n'));
            QCoreApplication::exit(1);
            co_return;
        }
        Cli::printOut(QStringLiteral("screenshot ") + file + QStringLiteral(" (") +
                      QString::number(image.width()) + QLatin1Char('x') + QString::number(image.height()) +
                      QStringLiteral(") page=") + m_shell.page() + QStringLiteral(" title=") +
                      m_window->title() + QLatin1Char('\n'));
    }
    // The picture run ends as a user's quit would, leaving no web block behind.
    co_await TrayService::instance().quitNow();
}
