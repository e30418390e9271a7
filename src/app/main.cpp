#include "cli.h"
#include "ctl.h"
#include "gui_app.h"
#include "gui_options.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstring>

namespace {

// The mode decides the kind of application object: the window needs a QApplication (tray icon, menus) and
// a display; the headless modes must run without either.
bool wantsWindow(int argc, char* argv[]) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    GuiOptions options;
    QString error;
    if (!GuiOptions::take(args, options, &error))
        return false;
    return Cli::parse(args).mode == CliCommand::Mode::window;
}

// The modes without a window need no GLib integration; Qt's own event dispatcher wakes up less per socket
// event, which keeps the agent's reply latency under load lower.
void preferPlainEventDispatcher() {
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "ctl") == 0) {
        preferPlainEventDispatcher();
        // The parent's console: no window, no settings of its own beyond the data folder it is given.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Quendoral"));
        QCoreApplication::setOrganizationName(QStringLiteral("Quendoral"));
        const QStringList args = QCoreApplication::arguments().mid(2);
        QTimer::singleShot(0, &app, [args] {
            runCtl(args).then([](int code) { QCoreApplication::exit(code); });
        });
        return QCoreApplication::exec();
    }
    if (wantsWindow(argc, argv)) {
        if (!GuiApp::displayAvailable()) {
            Cli::printErr(GuiApp::noDisplayText());
            return 1;
        }
        return GuiApp::run(argc, argv);
    }

    preferPlainEventDispatcher();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quendoral"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quendoral"));
    QStringList args = QCoreApplication::arguments().mid(1);
    GuiOptions options;
    QString error;
    if (!GuiOptions::take(args, options, &error) || options.given) {
        if (error.isEmpty())
            error = QStringLiteral("the screenshot options apply to the window only");
        Cli::printErr(QStringLiteral("quendoral: ") + error + QLatin1Char('\n') + Cli::usageText());
        return 2;
    }
    return Cli::run(Cli::parse(args));
}
