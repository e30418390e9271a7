/*
 * Implements the parent's console. runCtl parses the arguments into an Invocation and then
 * dispatches. 'scan' listens for child PCs on the LAN. With --cloud, a cloud ParentClient is built
 * from the stored credentials. Otherwise, 'link' asks the child at --host for a LAN link and polls
 * until approval, storing the sealed secret under a key made from host and port; every other
 * command goes through a LAN ParentClient that reuses that secret. runCommand maps each command
 * word to one client call, and Console prints the result as compact JSON or readable text and
 * returns the exit code. Command-line mistakes are thrown as UsageError and become exit code 2;
 * refusals give 1.
 */
#include "ctl.h"

#include "app_paths.h"
#include "cloud_config.h"
#include "cloud_credentials_store.h"
#include "lan_discovery_service.h"
#include "lan_handshake_error.h"
#include "parent_client.h"
#include "secret_box.h"
#include "settings_store.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <functional>

namespace {

const char* const kUsage =
    "Usage: ctl [--data-dir DIR] --host HOST [--port N] [--json] COMMAND ...\n"
    "       ctl [--data-dir DIR] --cloud CHILD_ID [--json] COMMAND ...\n"
    "       ctl [--data-dir DIR] [--json] scan\n"
    "Commands: link | status | lock | unlock [--minutes N] | rules get | rules set FILE | limit MINUTES\n"
    "          apps | block NAME | unblock NAME | allow NAME | disallow NAME | usage | history\n"
    "          homework [show | set TEXT [--deadline MIN] | approve | clear] | pin PIN | name NAME\n"
    "          web [show | set FILE] | learn [show | set FILE] | reset-usage\n";

struct Invocation {
    QString dataDir;
    QString host;
    QString cloudChildId; // not empty: through the cloud relay instead of the LAN
    // Defaults to 7291, the same default API port as ChildServicesOptions.
    int port = 7291;
    bool json = false;
    // Used by unlock only; when absent, 0 is sent.
    std::optional<int> minutes;
    // Used by 'homework set' only; when absent, 0 is sent.
    std::optional<int> deadline;
    QStringList words; // the command and its arguments
};

// Thrown while reading the command line only; runCtl turns it into exit code 2.
struct UsageError {
    QString text;
};

// toInt accepts a leading sign, so '-5' parses; each caller enforces its own minimum.
std::optional<int> parseInt(const QString& s) {
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

Invocation parseArgs(const QStringList& args) {
    Invocation inv;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument as this option's value by advancing the shared loop index,
        // whatever that argument looks like.
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw UsageError{a + QStringLiteral(" needs a value")};
            return args[++i];
        };
        // The value must parse as an int no lower than min, so '--minutes -1' with min 0 throws.
        auto number = [&](int min) -> int {
            const QString v = value();
            const auto n = parseInt(v);
            if (!n || *n < min)
                throw UsageError{a + QStringLiteral(": not a valid number: ") + v};
            return *n;
        };
        if (a == QStringLiteral("--data-dir"))
            inv.dataDir = value();
        else if (a == QStringLiteral("--host"))
            inv.host = value();
        else if (a == QStringLiteral("--cloud")) {
            // Trimmed first, so a blank id such as '  ' is refused.
            inv.cloudChildId = value().trimmed();
            if (inv.cloudChildId.isEmpty())
                throw UsageError{QStringLiteral("--cloud needs the child's id")};
        }
        else if (a == QStringLiteral("--port")) {
            // The minimum is 1, so a port of 0 is refused here even though the child's own
            // --api-port accepts it.
            inv.port = number(1);
            if (inv.port > 65535)
                throw UsageError{QStringLiteral("--port: out of range")};
        } else if (a == QStringLiteral("--json"))
            inv.json = true;
        else if (a == QStringLiteral("--minutes"))
            inv.minutes = number(0);
        else if (a == QStringLiteral("--deadline"))
            inv.deadline = number(0);
        else if (a.startsWith(QStringLiteral("--")))
            throw UsageError{QStringLiteral("unknown option ") + a};
        else
            inv.words << a;
    }
    return inv;
}

// Scalars print through QVariant's string form, so a string prints without quotes.
QString compact(const QJsonValue& v) {
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return v.toVariant().toString();
}

// Trimmed to drop the newline that toJson adds at the end.
QString indented(const QJsonValue& v) {
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Indented)).trimmed();
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Indented)).trimmed();
    return v.toVariant().toString();
}

// Each command prints through one Console, so the --json choice and the 0/1 exit codes are decided
// in one place.
class Console {
public:
    Console(const Invocation& inv, QTextStream& out, QTextStream& err) : m_inv(inv), m_out(out), m_err(err) {}

    // In JSON mode a refusal goes to standard output as an object with success false; otherwise
    // the text goes to standard error. Either way it returns 1.
    int refused(const QString& error) {
        if (m_inv.json) {
            QJsonObject o{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
            m_out << compact(o) << Qt::endl;
        } else {
            m_err << error << Qt::endl;
        }
        return 1;
    }

    // A command the child answers with a "message" text.
    int message(const ApiResponse<QString>& r) {
        // A refused response with no error text is refused with an empty message, still exit code
        // 1.
        if (!r.success)
            return refused(r.error.value_or(QString()));
        if (m_inv.json)
            m_out << compact(QJsonObject{{QStringLiteral("success"), true},
                                         {QStringLiteral("message"), r.data.value_or(QString())}})
                  << Qt::endl;
        else
            m_out << r.data.value_or(QString()) << Qt::endl;
        return 0;
    }

    // The boolean the response carries is not printed; only success counts.
    int flag(const ApiResponse<bool>& r) {
        if (!r.success)
            return refused(r.error.value_or(QString()));
        if (m_inv.json)
            m_out << compact(QJsonObject{{QStringLiteral("success"), true}}) << Qt::endl;
        else
            m_out << "OK" << Qt::endl;
        return 0;
    }

    // A command that reads a record: its JSON with --json, otherwise `readable` (indented JSON by default).
    template <typename T>
    int data(const ApiResponse<T>& r, const std::function<QJsonValue(const T&)>& toJson,
             const std::function<QString(const T&)>& readable = {}) {
        if (!r.success)
            return refused(r.error.value_or(QString()));
        // data is read only after the success check above.
        const QJsonValue json = toJson(*r.data);
        if (m_inv.json)
            m_out << compact(json) << Qt::endl;
        else
            m_out << (readable ? readable(*r.data) : indented(json)) << Qt::endl;
        return 0;
    }

    // Progress lines are dropped in JSON mode, so standard output then holds only JSON lines.
    void text(const QString& line) {
        if (!m_inv.json)
            m_out << line << Qt::endl;
    }

private:
    const Invocation& m_inv;
    QTextStream& m_out;
    QTextStream& m_err;
};

// The reason and active-app lines are left out when empty. For example, 45 minutes used of 120
// gives 'Used today: 45 / 120 phút (min)'.
QString statusText(const DeviceStatus& s) {
    QStringList lines;
    lines << QStringLiteral("Máy / Device: ") + s.deviceName();
    lines << QStringLiteral("Tên bé / Child: ") + s.childName();
    lines << QStringLiteral("Trạng thái / State: ") +
                 (s.isLocked() ? QStringLiteral("đã khóa / locked") : QStringLiteral("mở / unlocked"));
    if (!s.lockReasonText().isEmpty())
        lines << QStringLiteral("Lý do / Reason: ") + s.lockReasonText();
    lines << QStringLiteral("Đã dùng hôm nay / Used today: %1 / %2 phút (min)")
                 .arg(s.usedTodayMinutes())
                 .arg(s.effectiveLimitMinutes());
    if (!s.activeApp().isEmpty())
        lines << QStringLiteral("Ứng dụng đang mở / Active app: ") + s.activeApp();
    return lines.join(QLatin1Char('\n'));
}

QJsonValue appsJson(const DetailedAppsResult& d) {
    QJsonArray list;
    for (const InstalledApp& a : d.apps())
        list.append(QJsonObject{{QStringLiteral("packageName"), a.packageName()},
                                {QStringLiteral("appName"), a.appName()},
                                {QStringLiteral("isBlocked"), a.isBlocked()},
                                {QStringLiteral("isAllowedWhenLocked"), a.isAllowedWhenLocked()}});
    return list;
}

QString appsText(const DetailedAppsResult& d) {
    QStringList lines;
    for (const InstalledApp& a : d.apps()) {
        QString line = a.packageName();
        // The display name is added only when it differs, giving 'notepad.exe (Notepad)' but never
        // 'x (x)'.
        if (!a.appName().isEmpty() && a.appName() != a.packageName())
            line += QStringLiteral(" (") + a.appName() + QLatin1Char(')');
        if (a.isBlocked())
            line += QStringLiteral(" [chặn / blocked]");
        if (a.isAllowedWhenLocked())
            line += QStringLiteral(" [được dùng khi khóa / allowed when locked]");
        lines << line;
    }
    // An empty list prints a placeholder line instead of nothing.
    if (lines.isEmpty())
        return QStringLiteral("(không có ứng dụng / no apps)");
    return lines.join(QLatin1Char('\n'));
}

// Reads a JSON object from a file named on the command line.
std::optional<QJsonObject> readObjectFile(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return std::nullopt;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    // Invalid JSON and valid JSON that is not an object, such as an array, get the same message.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = path + QStringLiteral(": not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

QCoro::Task<int> runScan(const Invocation& inv, QTextStream& out, QTextStream& err,
                         std::optional<LanDiscoveryService::Options> where) {
    // Uses default discovery options unless the caller passes some.
    LanDiscoveryService service(where ? std::move(*where) : LanDiscoveryService::Options{});
    QString error;
    // A null stream means the scan could not start; error says why, and the exit code is 1.
    LanDiscoveryStream* stream = service.scan(&error);
    if (!stream) {
        err << error << Qt::endl;
        co_return 1;
    }
    int found = 0;
    // The handlers capture found, failed, inv and the streams by reference. This coroutine frame
    // holds them and stays suspended below until the stream closes.
    QObject::connect(stream, &LanDiscoveryStream::deviceFound, stream, [&](const DiscoveredDevice& d) {
        ++found;
        if (inv.json)
            out << compact(QJsonObject{{QStringLiteral("ip"), d.ip},
                                       {QStringLiteral("port"), d.port},
                                       {QStringLiteral("childName"), d.childName}})
                << Qt::endl;
        else
            out << d.childName << QStringLiteral(" @ ") << d.ip << QLatin1Char(':') << d.port << Qt::endl;
    });
    bool failed = false;
    QObject::connect(stream, &LanDiscoveryStream::errorOccurred, stream, [&](const QString& message) {
        failed = true;
        err << message << Qt::endl;
    });
    // Suspends until the stream emits closed, then prints the count in text mode.
    co_await qCoro(stream, &LanDiscoveryStream::closed);
    if (!inv.json)
        out << QStringLiteral("Tìm thấy %1 máy / %1 found").arg(found) << Qt::endl;
    // Exit 1 only when an error occurred and nothing was found; errors alongside found devices
    // still exit 0.
    co_return failed&& found == 0 ? 1 : 0;
}

QCoro::Task<int> runLink(const Invocation& inv, SettingsStore& settings, QTextStream& out, QTextStream& err,
                         CtlOptions options) {
    // The parent id from the stored cloud credentials identifies this parent in both the link
    // request and every poll.
    CloudCredentialsStore creds = co_await CloudCredentialsStore::create(settings);
    const QString parentId = creds.parentId();
    Console console(inv, out, err);
    std::optional<QString> secret;
    try {
        const QJsonObject first = co_await ParentClient::requestLanLink(inv.host, parentId, inv.port);
        const QString status = first.value(QStringLiteral("status")).toString();
        // 'already_approved' with a string secret skips the wait. Any status other than 'pending',
        // including 'already_approved' without a secret, is refused with the child's error text.
        if (status == QStringLiteral("already_approved") &&
            first.value(QStringLiteral("lanSecret")).isString()) {
            secret = first.value(QStringLiteral("lanSecret")).toString();
        } else if (status != QStringLiteral("pending")) {
            const QString why = first.value(QStringLiteral("error")).toString();
            co_return console.refused(QStringLiteral("Máy con từ chối yêu cầu liên kết / link refused") +
                                      (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        }
        QElapsedTimer waited;
        waited.start();
        // Each round prints a waiting line, checks the deadline, sleeps pollIntervalMs and polls.
        // For example, with linkWaitMs 60000 and pollIntervalMs 2000, about thirty polls are made
        // before giving up.
        while (!secret) {
            console.text(
                QStringLiteral("Đang chờ xác nhận trên máy con… / Waiting for approval on the child PC…"));
            if (waited.elapsed() >= options.linkWaitMs)
                co_return console.refused(QStringLiteral("Hết thời gian chờ xác nhận / No approval in time"));
            co_await QCoro::sleepFor(std::chrono::milliseconds(options.pollIntervalMs));
            const auto link = co_await ParentClient::getLanLinkStatus(inv.host, parentId, inv.port);
            // Only 'approved' with a non-empty secret ends the wait, and 'pending' keeps polling.
            // Any other status, even 'approved' without a secret, is refused with the status
            // shown.
            if (link.status == QStringLiteral("approved") && link.lanSecret && !link.lanSecret->isEmpty())
                secret = link.lanSecret;
            else if (link.status != QStringLiteral("pending"))
                co_return console.refused(QStringLiteral("Yêu cầu liên kết không còn / link request gone (") +
                                          link.status + QLatin1Char(')'));
        }
    } catch (const LanHandshakeError& e) {
        // Only LanHandshakeError is turned into a refusal here; other exceptions leave runLink.
        co_return console.refused(QStringLiteral("Lỗi liên kết: ") + e.description());
    }
    // The secret is stored sealed. An empty sealed result or a failed write is refused, since
    // later commands could not reuse the link.
    const QString sealed = SecretBox::protect(*secret);
    // The key depends on host text and port, so one child reached once by IP and once by name
    // needs a link for each.
    if (sealed.isEmpty() || !settings.setString(ctlLanSecretKey(inv.host, inv.port), sealed))
        co_return console.refused(QStringLiteral("Không lưu được khóa liên kết / cannot store the link key"));
    if (inv.json)
        out << compact(QJsonObject{{QStringLiteral("success"), true},
                                   {QStringLiteral("status"), QStringLiteral("linked")}})
            << Qt::endl;
    else
        out << QStringLiteral("Đã liên kết với / Linked with ") << inv.host << QLatin1Char(':') << inv.port
            << Qt::endl;
    co_return 0;
}

QCoro::Task<int> runCommand(const Invocation& inv, ParentClient& client, QTextStream& out, QTextStream& err) {
    Console c(inv, out, err);
    const QStringList& w = inv.words;
    // runCtl has already refused an empty word list, so first() has an element.
    const QString cmd = w.first();
    const qsizetype n = w.size();
    // arity counts the command word itself, so 'block NAME' needs 2.
    auto arity = [&](qsizetype expected) {
        if (n != expected)
            throw UsageError{cmd + QStringLiteral(": wrong number of arguments")};
    };
    // A missing sub-command reads as 'show', so 'homework' alone shows the homework.
    auto sub = [&]() {
        return n > 1 ? w[1] : QStringLiteral("show");
    };
    auto ruleJson = [](const TimeLimitRule& r) {
        return r.toJson().toQt();
    };

    if (cmd == QStringLiteral("status")) {
        arity(1);
        co_return c.data<DeviceStatus>(
            co_await client.getStatus(), [](const DeviceStatus& s) { return s.toJson().toQt(); }, statusText);
    }
    if (cmd == QStringLiteral("lock")) {
        arity(1);
        co_return c.message(co_await client.lockDevice());
    }
    if (cmd == QStringLiteral("unlock")) {
        arity(1);
        // 0 is sent when --minutes was not given.
        co_return c.message(co_await client.unlockDevice(inv.minutes.value_or(0)));
    }
    if (cmd == QStringLiteral("rules")) {
        // 'rules' alone reads as 'show' and, like any other shape, ends in the usage error below.
        if (sub() == QStringLiteral("get") && n == 2)
            co_return c.data<TimeLimitRule>(co_await client.getRules(), ruleJson);
        if (sub() == QStringLiteral("set") && n == 3) {
            QString error;
            const auto obj = readObjectFile(w[2], &error);
            // A file that cannot be read and an invalid rule both end in error and a UsageError,
            // giving exit code 2.
            const auto rule = obj ? TimeLimitRule::fromJson(*obj, &error) : std::nullopt;
            if (!rule)
                throw UsageError{error};
            co_return c.message(co_await client.pushRules(*rule));
        }
        throw UsageError{QStringLiteral("rules get | rules set FILE")};
    }
    if (cmd == QStringLiteral("limit")) {
        arity(2);
        const auto minutes = parseInt(w[1]);
        if (!minutes || *minutes < 0)
            throw UsageError{QStringLiteral("limit: not a valid number of minutes: ") + w[1]};
        // Reads the current rules and pushes a copy with dailyLimitMinutes replaced, so 'limit 90'
        // sends that rule with 90. A refused read ends with 1 before anything is pushed.
        const auto current = co_await client.getRules();
        if (!current.success)
            co_return c.refused(current.error.value_or(QString()));
        co_return c.message(
            co_await client.pushRules(current.data->copyWith({.dailyLimitMinutes = *minutes})));
    }
    if (cmd == QStringLiteral("apps")) {
        arity(1);
        co_return c.data<DetailedAppsResult>(co_await client.getDetailedApps(), appsJson, appsText);
    }
    if (cmd == QStringLiteral("block")) {
        arity(2);
        co_return c.message(co_await client.blockApp(w[1]));
    }
    if (cmd == QStringLiteral("unblock")) {
        arity(2);
        co_return c.message(co_await client.unblockApp(w[1]));
    }
    if (cmd == QStringLiteral("allow")) {
        arity(2);
        co_return c.message(co_await client.allowAppWhenLocked(w[1]));
    }
    if (cmd == QStringLiteral("disallow")) {
        arity(2);
        co_return c.message(co_await client.disallowAppWhenLocked(w[1]));
    }
    if (cmd == QStringLiteral("usage")) {
        arity(1);
        co_return c.data<UsageReport>(co_await client.getUsageReport(),
                                      [](const UsageReport& r) { return r.toJson().toQt(); });
    }
    // Uses the same report as usage but prints only its per-day list.
    if (cmd == QStringLiteral("history")) {
        arity(1);
        co_return c.data<UsageReport>(co_await client.getUsageReport(), [](const UsageReport& r) {
            QJsonArray days;
            for (const UsageDay& d : r.history())
                days.append(d.toJson().toQt());
            return QJsonValue(days);
        });
    }
    if (cmd == QStringLiteral("homework")) {
        const QString s = sub();
        // n <= 2 accepts both 'homework' and 'homework show'.
        if (s == QStringLiteral("show") && n <= 2)
            co_return c.data<Homework>(co_await client.getHomework(),
                                       [](const Homework& h) { return h.toJson().toQt(); });
        if (s == QStringLiteral("set") && n == 3)
            co_return c.message(co_await client.setHomework(w[2], inv.deadline.value_or(0)));
        if (s == QStringLiteral("approve") && n == 2)
            co_return c.message(co_await client.approveHomework());
        if (s == QStringLiteral("clear") && n == 2)
            co_return c.message(co_await client.clearHomework());
        throw UsageError{QStringLiteral("homework [show | set TEXT [--deadline MIN] | approve | clear]")};
    }
    if (cmd == QStringLiteral("pin")) {
        arity(2);
        co_return c.message(co_await client.setPin(w[1]));
    }
    if (cmd == QStringLiteral("name")) {
        arity(2);
        co_return c.message(co_await client.setChildName(w[1]));
    }
    if (cmd == QStringLiteral("web")) {
        if (sub() == QStringLiteral("show") && n <= 2)
            co_return c.data<BrowserPolicy>(co_await client.getBrowserPolicy(),
                                            [](const BrowserPolicy& p) { return p.toJson().toQt(); });
        if (sub() == QStringLiteral("set") && n == 3) {
            QString error;
            const auto obj = readObjectFile(w[2], &error);
            const auto policy = obj ? BrowserPolicy::fromJson(*obj, &error) : std::nullopt;
            if (!policy)
                throw UsageError{error};
            // 'web set' and 'learn set' print OK rather than a message from the child.
            co_return c.flag(co_await client.pushBrowserPolicy(*policy));
        }
        throw UsageError{QStringLiteral("web [show | set FILE]")};
    }
    if (cmd == QStringLiteral("learn")) {
        if (sub() == QStringLiteral("show") && n <= 2)
            co_return c.data<LearnConfig>(co_await client.getLearnConfig(),
                                          [](const LearnConfig& l) { return l.toJson().toQt(); });
        if (sub() == QStringLiteral("set") && n == 3) {
            QString error;
            const auto obj = readObjectFile(w[2], &error);
            const auto config = obj ? LearnConfig::fromJson(*obj, &error) : std::nullopt;
            if (!config)
                throw UsageError{error};
            co_return c.flag(co_await client.pushLearnConfig(*config));
        }
        throw UsageError{QStringLiteral("learn [show | set FILE]")};
    }
    if (cmd == QStringLiteral("reset-usage")) {
        arity(1);
        co_return c.message(co_await client.resetUsageToday());
    }
    // Any unrecognised command word is a usage error, giving exit code 2.
    throw UsageError{QStringLiteral("unknown command ") + cmd};
}

} // namespace

QString ctlLanSecretKey(const QString& host, int port) {
    return QStringLiteral("morvantel_ctl_lan_secret:") + host + QLatin1Char(':') + QString::number(port);
}

QCoro::Task<int> runCtl(QStringList args, QTextStream& out, QTextStream& err, CtlOptions options) {
    try {
        const Invocation inv = parseArgs(args);
        // Checked after every option has parsed, so an unknown option is reported before a missing
        // command.
        if (inv.words.isEmpty())
            throw UsageError{QStringLiteral("no command")};
        if (!inv.dataDir.isEmpty())
            AppPaths::setDataDir(inv.dataDir);
        if (inv.words.first() == QStringLiteral("scan")) {
            if (inv.words.size() != 1)
                throw UsageError{QStringLiteral("scan takes no arguments")};
            if (!inv.host.isEmpty() || !inv.cloudChildId.isEmpty())
                throw UsageError{QStringLiteral("scan looks at the whole LAN; it takes no --host or --cloud")};
            co_return co_await runScan(inv, out, err, options.discovery);
        }
        SettingsStore& settings = SettingsStore::shared();
        if (!inv.cloudChildId.isEmpty()) {
            if (!inv.host.isEmpty())
                throw UsageError{QStringLiteral("--host and --cloud do not go together")};
            if (inv.words.first() == QStringLiteral("link"))
                throw UsageError{QStringLiteral("link is a LAN command; a child is linked to the cloud from "
                                                "the parent's window")};
            co_await CloudConfig::loadOverride(settings);
            const CloudCredentialsStore creds = co_await CloudCredentialsStore::create(settings);
            const std::optional<QString> token = creds.parentToken();
            // Missing cloud credentials are a refusal (exit 1), not a usage error.
            if (!token) {
                Console console(inv, out, err);
                co_return console.refused(
                    QStringLiteral("Chưa đăng nhập máy chủ đám mây trên máy này / no cloud credentials on "
                                   "this PC"));
            }
            const auto client = ParentClient::cloud(inv.cloudChildId, creds.parentId(), *token);
            co_return co_await runCommand(inv, *client, out, err);
        }
        // --host is required only once scan and --cloud have been handled.
        if (inv.host.isEmpty())
            throw UsageError{QStringLiteral("--host or --cloud is required")};
        if (inv.words.first() == QStringLiteral("link")) {
            if (inv.words.size() != 1)
                throw UsageError{QStringLiteral("link takes no arguments")};
            co_return co_await runLink(inv, settings, out, err, options);
        }
        std::optional<QString> secret;
        // When no secret is stored, secret stays empty and the LAN client is built all the same.
        if (const auto sealed = settings.getString(ctlLanSecretKey(inv.host, inv.port)))
            secret = SecretBox::unprotect(*sealed); // unreadable: the fallback token is sent instead
        const auto client = ParentClient::lan(inv.host, inv.port, secret);
        co_return co_await runCommand(inv, *client, out, err);
    } catch (const UsageError& e) {
        // UsageErrors from parsing and from runCommand both land here; other exceptions pass on to
        // the caller.
        err << "ctl: " << e.text << Qt::endl << kUsage;
        err.flush();
        co_return 2;
    }
}

// Overload that writes to the process's standard output and error and uses default CtlOptions.
QCoro::Task<int> runCtl(QStringList args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    co_return co_await runCtl(std::move(args), out, err);
}
