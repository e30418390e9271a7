/*
 * Parses the command line into a CliCommand and runs the modes that have no window. parse walks
 * the arguments once, collecting positional words and the four known options. It then picks the
 * mode from the first positional word and refuses options that mode does not take. run prints help
 * or a usage error, sets the data folder, then either schedules _approveLink or builds a
 * HeadlessAgent. In both cases it hands control to the Qt event loop, whose exit code becomes the
 * process's exit code.
 */
#include "cli.h"

#include "app_paths.h"
#include "config.h"
#include "headless_agent.h"
#include "lan_pending_request.h"
#include "lan_trust_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

const QString kDataDir = QStringLiteral("--data-dir");
const QString kApiPort = QStringLiteral("--api-port");
const QString kDiscoveryPort = QStringLiteral("--discovery-port");
const QString kBind = QStringLiteral("--bind");

CliCommand usageError(const QString& error) {
    CliCommand command;
    command.mode = CliCommand::Mode::usageError;
    command.error = error;
    return command;
}

std::optional<quint16> parsePort(const QString& text) {
    bool ok = false;
    // Base 10 only, so a negative, hexadecimal or non-numeric text fails toUInt. 70000 passes
    // toUInt but fails the range check, and 0 is accepted.
    const uint value = text.toUInt(&ok, 10);
    if (!ok || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

// Dotted IPv4 in its usual spelling, as the server records a sender; nullopt for anything else.
std::optional<QString> parseIpv4(const QString& text) {
    QHostAddress address;
    // The text is trimmed before parsing, and IPv6 text such as ::1 parses but is refused by the
    // protocol check.
    if (!address.setAddress(text.trimmed()) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return address.toString();
}

// A label comes from the network; control characters would drive the terminal it is printed on.
QString printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        out.append(c.category() == QChar::Other_Control ? QChar(u'?') : c);
    return out;
}

void write(std::FILE* stream, const QString& text) {
    // Written as UTF-8 bytes straight to the C stream and flushed at once.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

CliCommand Cli::parse(const QStringList& args) {
    CliCommand command;
    QStringList positional;
    QStringList optionsSeen;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Once reached, help is returned even when later arguments are wrong; an earlier bad
        // option still ends the parse first.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            CliCommand help;
            help.mode = CliCommand::Mode::help;
            return help;
        }
        // A lone '-' and any word without a leading dash are positional.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            positional.append(arg);
            continue;
        }
        QString name = arg;
        QString value;
        bool hasValue = false;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // '--api-port=8080' splits into the name '--api-port' and the value '8080'.
        if (eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
            hasValue = true;
        }
        // Names are checked here, before the mode is known; whether an option fits the mode is
        // checked after the loop.
        if (name != kDataDir && name != kApiPort && name != kDiscoveryPort && name != kBind)
            return usageError(QStringLiteral("unknown option ") + name);
        if (!hasValue) {
            if (i + 1 >= args.size())
                return usageError(QStringLiteral("option ") + name + QStringLiteral(" needs a value"));
            // The next argument is taken as the value even if it starts with a dash, so
            // '--data-dir --bind' sets the data folder to '--bind'.
            value = args.at(++i);
        }
        // Catches '--bind=' and an empty next argument alike.
        if (value.isEmpty())
            return usageError(QStringLiteral("option ") + name + QStringLiteral(" needs a value"));
        // A repeated option is recorded twice, and its later value wins.
        optionsSeen.append(name);
        if (name == kDataDir) {
            command.dataDir = value;
        } else if (name == kBind) {
            const auto address = parseIpv4(value);
            if (!address)
                return usageError(QStringLiteral("--bind needs an IPv4 address, not ") + value);
            command.bindAddress = QHostAddress(*address);
        } else {
            const auto port = parsePort(value);
            if (!port)
                return usageError(name + QStringLiteral(" needs a port number from 0 to 65535, not ") +
                                  value);
            (name == kApiPort ? command.apiPort : command.discoveryPort) = *port;
        }
    }

    // value(0) gives an empty string when there are no positional words, a case the isEmpty branch
    // handles first.
    const QString mode = positional.value(0);
    // --data-dir applies to every mode, and each branch adds the options it accepts.
    QStringList allowed{kDataDir};
    if (positional.isEmpty()) {
        command.mode = CliCommand::Mode::window;
        // The window's child role runs the same services as the agent.
        allowed << kApiPort << kDiscoveryPort << kBind;
    } else if (mode == QLatin1String("agent")) {
        command.mode = CliCommand::Mode::agent;
        allowed << kApiPort << kDiscoveryPort << kBind;
        // agent takes no further word, so 'agent extra' is refused.
        if (positional.size() > 1)
            return usageError(QStringLiteral("unexpected argument ") + positional.at(1));
    } else if (mode == QLatin1String("approve-link")) {
        command.mode = CliCommand::Mode::approveLink;
        if (positional.size() < 2)
            return usageError(QStringLiteral("approve-link needs the parent's IPv4 address"));
        if (positional.size() > 2)
            return usageError(QStringLiteral("unexpected argument ") + positional.at(2));
        // The parent address is kept in the normalised form that parseIpv4 returns.
        const auto ip = parseIpv4(positional.at(1));
        if (!ip)
            return usageError(positional.at(1) + QStringLiteral(" is not an IPv4 address"));
        command.parentIp = *ip;
    } else if (mode == QLatin1String("ctl")) {
        // The console reads its own options, so it is recognised only as the first word.
        return usageError(QStringLiteral("ctl must come first: quendoral ctl [--data-dir DIR] …"));
    } else {
        return usageError(QStringLiteral("unknown mode ") + mode);
    }
    for (const QString& option : optionsSeen) {
        if (!allowed.contains(option))
            return usageError(option + QStringLiteral(" does not apply here"));
    }
    return command;
}

QString Cli::usageText() {
    return QStringLiteral(
        "Usage: quendoral [--data-dir DIR] [--api-port N] [--discovery-port N] [--bind ADDRESS]\n"
        "       quendoral agent [--data-dir DIR] [--api-port N] [--discovery-port N] "
        "[--bind ADDRESS]\n"
        "       quendoral approve-link IP [--data-dir DIR]\n"
        "       quendoral ctl [--data-dir DIR] (--host HOST [--port N] | --cloud CHILD_ID) [--json] "
        "COMMAND ...\n"
        "       quendoral ctl [--data-dir DIR] [--json] scan\n"
        "       quendoral --help\n");
}

QString Cli::helpText() {
    return QStringLiteral("Quendoral ") + Config::version() +
           QStringLiteral(
               " — parental control for Windows PCs\n\n"
               "Modes:\n"
               "  (none)          the windowed program: the role chooser on a new PC, then the child's home\n"
               "                  screen with its tray icon (child role) or the parent's screen (parent\n"
               "                  role; the parent console is not built yet in this version); needs a\n"
               "                  display, and a second start for the same data folder brings the running\n"
               "                  window to the front\n"
               "  agent           runs this PC as the child agent without a window or tray icon: stores the\n"
               "                  role \"child\", then serves the LAN API and answers discovery until Ctrl+C "
               "or\n"
               "                  SIGTERM stops it (exit code 0); a port that cannot be opened ends it with\n"
               "                  exit code 1\n"
               "  approve-link IP approves the pending LAN link request of the parent at the IPv4 address "
               "IP\n"
               "                  (the confirmation the child's screen would ask for); an address without a\n"
               "                  pending request is approved all the same\n"
               "  ctl             the parent's console for scripts and support: link with a child PC on the\n"
               "                  LAN (the child confirms), then control it: status, lock, unlock [--minutes N],\n"
               "                  rules get|set FILE, limit MINUTES, apps, block|unblock|allow|disallow NAME,\n"
               "                  usage, history, homework [show|set TEXT [--deadline MIN]|approve|clear],\n"
               "                  pin PIN, name NAME, web [show|set FILE], learn [show|set FILE], reset-usage;\n"
               "                  --host HOST [--port N] talks over the LAN, --cloud CHILD_ID through the\n"
               "                  cloud relay; --json prints the raw JSON; \"ctl scan\" lists the child PCs\n"
               "                  found on the LAN; exit codes 0 done, 1 refused, 2 wrong command line\n\n"
               "Options:\n"
               "  --data-dir DIR        data folder (default: the per-user application data folder; also\n"
               "                        the environment variable QUENDORAL_DATA_DIR)\n"
               "  --api-port N          agent and window: TCP port of the LAN API (default 7291; 0 picks a\n"
               "                        free port)\n"
               "  --discovery-port N    agent and window: UDP port of LAN discovery (default 7292; 0 picks "
               "a\n"
               "                        free port)\n"
               "  --bind ADDRESS        agent and window: IPv4 address to listen on (default 0.0.0.0, every\n"
               "                        interface)\n"
               "  -h, --help            this text\n\n"
               "Exit codes: 0 done, 1 failed, 2 wrong command line.\n");
}

void Cli::printOut(const QString& text) {
    write(stdout, text);
}

void Cli::printErr(const QString& text) {
    write(stderr, text);
}

// Help, usage errors and the window mode return here without touching the data folder or the event
// loop.
int Cli::run(const CliCommand& command) {
    switch (command.mode) {
    case CliCommand::Mode::help:
        printOut(helpText());
        return 0;
    case CliCommand::Mode::usageError:
        printErr(QStringLiteral("quendoral: ") + command.error + QLatin1Char('\n') + usageText());
        return 2;
    case CliCommand::Mode::window:
        printErr(QStringLiteral("quendoral: this build has no window to show\n"));
        return 1;
    case CliCommand::Mode::agent:
    case CliCommand::Mode::approveLink:
        break;
    }
    // A relative --data-dir is made absolute against the working directory before any store is
    // opened.
    if (!command.dataDir.isEmpty())
        AppPaths::setDataDir(QDir(command.dataDir).absolutePath());

    if (command.mode == CliCommand::Mode::approveLink) {
        // Started from the running loop, so that its exit code reaches exec() even when nothing waits.
        const QString ip = command.parentIp;
        QTimer::singleShot(0, QCoreApplication::instance(), [ip] { _approveLink(ip); });
        // _approveLink ends the loop with QCoreApplication::exit, and exec returns that code.
        return QCoreApplication::exec();
    }

    ChildServicesOptions options;
    options.bindAddress = command.bindAddress;
    options.apiPort = command.apiPort;
    options.discoveryPort = command.discoveryPort;
    // The agent lives in this stack frame for the whole exec() call, so it lasts until the loop
    // ends.
    HeadlessAgent agent(options);
    agent.start();
    return QCoreApplication::exec();
}

QCoro::Task<void> Cli::_approveLink(QString parentIp) {
    try {
        // Any std::exception from the trust store lands in the catch below and exits with 1.
        LanTrustStore trust = co_await LanTrustStore::create();
        if (co_await trust.isApproved(parentIp)) {
            printOut(parentIp + QStringLiteral(" đã được chấp thuận từ trước. / ") + parentIp +
                     QStringLiteral(" was already approved.\n"));
        } else {
            const QList<LanPendingRequest> pending = co_await trust.pendingRequests();
            const LanPendingRequest* request = nullptr;
            // If several pending requests share the address, the last one wins. request points
            // into pending, which lives until the end of this block.
            for (const LanPendingRequest& p : pending) {
                if (p.parentIp == parentIp)
                    request = &p;
            }
            if (request) {
                // The label and device id came over the network, so they pass through printable
                // before reaching the terminal.
                const QString who = printable(request->parentLabel) + QStringLiteral(" (") + parentIp +
                                    QStringLiteral(", ") + printable(request->parentDeviceId) +
                                    QLatin1Char(')');
                printOut(QStringLiteral("Yêu cầu liên kết đang chờ từ ") + who + QStringLiteral(". / ") +
                         QStringLiteral("Pending link request from ") + who + QStringLiteral(".\n"));
            } else {
                printOut(QStringLiteral("Không có yêu cầu liên kết nào đang chờ từ ") + parentIp +
                         QStringLiteral("; vẫn chấp thuận địa chỉ này. / No pending link request from ") +
                         parentIp + QStringLiteral("; approving the address all the same.\n"));
            }
        }
        // Approval runs in every branch, including an address already approved and one with no
        // pending request.
        if (!co_await trust.approve(parentIp)) {
            printErr(QStringLiteral("Không ghi được tệp tin cậy ") + LanTrustStore::filePath() +
                     QStringLiteral(" / Could not write the trust file ") + LanTrustStore::filePath() +
                     QLatin1Char('\n'));
            // exit() only sets the loop's return code and asks it to stop; co_return then ends the
            // task.
            QCoreApplication::exit(1);
            co_return;
        }
        printOut(QStringLiteral("Đã chấp thuận ") + parentIp +
                 QStringLiteral(" — phụ huynh nhận được mã LAN ở ") +
                 QStringLiteral("lần hỏi trạng thái kế tiếp. / Approved ") + parentIp +
                 QStringLiteral("; the parent receives the LAN secret at its next status poll.\n"));
        QCoreApplication::exit(0);
    } catch (const std::exception& e) {
        printErr(QStringLiteral("quendoral: ") + QString::fromUtf8(e.what()) + QLatin1Char('\n'));
        QCoreApplication::exit(1);
    }
}
