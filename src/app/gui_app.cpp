/*
 * Starts the windowed program by setting up the Qt application, its names and a fixed default
 * locale. It then strips out the picture-taking options. Any command other than the window mode
 * goes to the command-line runner. For the window it applies the data folder, passes the child
 * network settings to the shell, starts it and runs the event loop until the program quits.
 */
#include "gui_app.h"

#include "app_paths.h"
#include "app_shell.h"
#include "cli.h"
#include "gui_options.h"
#include "gui_shell.h"

#include <QApplication>
#include <QDir>
#include <QLocale>

bool GuiApp::displayAvailable() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    // Any one of the three being non-empty is enough, so a QT_QPA_PLATFORM such as offscreen
    // allows a window without X11 or Wayland.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

QString GuiApp::noDisplayText() {
    return QStringLiteral(
        "quendoral: không có màn hình để mở cửa sổ (chưa đặt DISPLAY hay WAYLAND_DISPLAY).\n"
        "Để máy này chạy làm máy trẻ không cần cửa sổ:\n"
        "    quendoral agent [--data-dir DIR]\n"
        "quendoral: there is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "To run this PC as the child agent without a window:\n"
        "    quendoral agent [--data-dir DIR] [--api-port N] [--discovery-port N] [--bind ADDRESS]\n"
        "See quendoral --help.\n");
}

int GuiApp::run(int& argc, char** argv) {
    AppShell::useMaterialStyle();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quendoral"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quendoral"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quendoral"));
    // Both shells use one locale whatever the system's; the texts themselves are Vietnamese.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // mid(1) drops the program name, leaving only the words the user typed.
    QStringList args = QCoreApplication::arguments().mid(1);
    GuiOptions options;
    QString error;
    // The picture options come out of args first, so Cli::parse only sees the ordinary words; a
    // malformed one ends with exit code 2 and the usage text.
    if (!GuiOptions::take(args, options, &error)) {
        Cli::printErr(QStringLiteral("quendoral: ") + error + QLatin1Char('\n') + Cli::usageText());
        return 2;
    }
    const CliCommand command = Cli::parse(args);
    if (command.mode != CliCommand::Mode::window)
        return Cli::run(command);
    // This must happen before GuiShell is built, because its constructor reads AppPaths::dataDir()
    // for the single-instance lock.
    if (!command.dataDir.isEmpty())
        AppPaths::setDataDir(QDir(command.dataDir).absolutePath());

    ChildServicesOptions services;
    services.bindAddress = command.bindAddress;
    services.apiPort = command.apiPort;
    services.discoveryPort = command.discoveryPort;
    GuiShell shell(options, services);
    shell.start();
    return QApplication::exec();
}
