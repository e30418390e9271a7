#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QString>
#include <QStringList>

// What the command line asks for.
struct CliCommand {
    enum class Mode {
        window,      // no mode: the windowed program
        help,        // --help
        agent,       // the child agent without a window
        approveLink, // approve a parent's pending LAN link request
        usageError,  // anything else; `error` says what
    };
    Mode mode = Mode::window;
    QString dataDir; // empty: the default data folder
    QHostAddress bindAddress = QHostAddress::AnyIPv4;
    quint16 apiPort = 7291;
    quint16 discoveryPort = 7292;
    QString parentIp;
    QString error;
};

// The program's modes that run without a window, for the child PC's administrator and for whole-process
// tests:
//   quendoral agent [--data-dir DIR] [--api-port N] [--discovery-port N] [--bind ADDRESS]
//   quendoral approve-link IP [--data-dir DIR]
//   quendoral --help
class Cli final {
public:
    // args without the program name. Options take "--name value" or "--name=value".
    static CliCommand parse(const QStringList& args);

    // Runs a mode other than `window` to its end and returns the process exit code: 0 done, 1 failed, 2 the
    // command line was wrong. Needs a QCoreApplication; agent and approve-link run its event loop.
    static int run(const CliCommand& command);

    static QString helpText();
    static QString usageText();

    // Prints what it did on standard output and sets the event loop's exit code.
    static QCoro::Task<void> _approveLink(QString parentIp);

    static void printOut(const QString& text);
    static void printErr(const QString& text);
};
