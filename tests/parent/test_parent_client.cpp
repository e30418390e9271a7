/*
 * Tests a parent-side client for a child device by running every instance operation against a
 * local canned HTTP server, then checking both the request it sends and how it turns replies into
 * results. The `call` helper picks an operation by name and reduces its ApiResponse to a
 * comparable "ok:" or "err:" string through `summary`. That lets data tables list each operation's
 * method, path, body and expected outcome. LAN clients are checked for direct requests that carry
 * a token header. Cloud clients, once the settings point at the server, are checked for a single
 * relay POST that wraps the same method, path and body. Other cases cover timeouts, refused
 * connections, disposal and destruction during a call, and the static link handshake calls, which
 * return data or throw LanHandshakeError instead of returning an ApiResponse.
 */
#include "canned_http_server.h"
#include "cloud_config.h"
#include "config.h"
#include "coro_test.h"
#include "loopback_helpers.h"
#include "parent_client.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QJsonDocument>
#include <QtTest>
#include <functional>

using TestLib::pointCloudAt;
using TestLib::unusedTcpPort;

namespace {

// The outcome of one call as a comparable text: "ok:" + value or "err:" + error.
template <typename T> QString summary(const ApiResponse<T>& r, const std::function<QString(const T&)>& show) {
    // A well-formed response has exactly one of data or error, and success is true only with data.
    // Any other mix is reported as a distinct text, so a broken invariant shows up as a failed
    // comparison instead of dereferencing an empty optional.
    if (r.success != r.data.has_value() || r.success == r.error.has_value())
        return QStringLiteral("inconsistent response");
    // For example, a successful getRules with 45 daily minutes gives "ok:45". A failure gives
    // "err:" followed by the whole error text, including the operation's own prefix.
    return r.success ? QStringLiteral("ok:") + show(*r.data) : QStringLiteral("err:") + *r.error;
}
// Kept as a named function so it can be wrapped once in a std::function and reused for every
// operation whose result is a QString.
QString showText(const QString& s) {
    return s;
}
// Takes const bool& so it matches the std::function<QString(const bool&)> that summary<bool>
// expects.
QString showFlag(const bool& b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The pushBrowserPolicy call and its table row both build the policy here, so the serialized body
// the row expects is the same one the client sends.
BrowserPolicy samplePolicy() {
    BrowserPolicy p;
    p.enabled = true;
    return p;
}

// Shared by the pushLearnConfig call and its table row so the expected body matches the sent one.
LearnConfig sampleLearnConfig() {
    LearnConfig c;
    c.setEnabled(true);
    c.setLearnStartHour(8);
    return c;
}

// Shared by the pushRules call and its table row; it is also the source of the expected POST body.
TimeLimitRule sampleRule() {
    TimeLimitRule rule;
    rule.dailyLimitMinutes = 90;
    rule.blockedApps = {QStringLiteral("game.exe")};
    return rule;
}

// Builds a canned status reply from a real DeviceStatus so it holds every field the reader needs.
// getStatus summarizes to "ok:" plus the child name set here.
QByteArray statusJson() {
    DeviceStatus s;
    s.setDeviceName(QStringLiteral("192.168.1.20"));
    s.setChildName(QStringLiteral("Na"));
    s.setIsLocked(true);
    s.setDailyLimitMinutes(60);
    s.setUsedTodayMinutes(12);
    s.setLastSyncAt(QDateTime(QDate(2026, 2, 14), QTime(8, 0)));
    return s.toJson().toJson();
}

// Calls one operation by name; every instance operation is reachable so the tables can cover them all.
QCoro::Task<QString> call(ParentClient& c, QString op) {
    // summary takes the display function as a std::function, so the QString display is wrapped
    // once here rather than at each branch.
    auto text = std::function<QString(const QString&)>(showText);
    // Each branch awaits one client call and hands its response to summary with a small display
    // function that reduces the data to one comparable field.
    if (op == QStringLiteral("getStatus"))
        co_return summary<DeviceStatus>(co_await c.getStatus(),
                                        [](const DeviceStatus& s) { return s.childName(); });
    if (op == QStringLiteral("getRules"))
        co_return summary<TimeLimitRule>(co_await c.getRules(), [](const TimeLimitRule& r) {
            return QString::number(r.dailyLimitMinutes);
        });
    if (op == QStringLiteral("pushRules"))
        co_return summary<QString>(co_await c.pushRules(sampleRule()), text);
    if (op == QStringLiteral("getDetailedApps"))
        co_return summary<DetailedAppsResult>(co_await c.getDetailedApps(), [](const DetailedAppsResult& d) {
            QStringList names;
            for (const InstalledApp& a : d.apps())
                names << a.packageName();
            return names.join(QLatin1Char(','));
        });
    if (op == QStringLiteral("blockApp"))
        co_return summary<QString>(co_await c.blockApp(QStringLiteral("game.exe")), text);
    if (op == QStringLiteral("unblockApp"))
        co_return summary<QString>(co_await c.unblockApp(QStringLiteral("game.exe")), text);
    if (op == QStringLiteral("allowAppWhenLocked"))
        co_return summary<QString>(co_await c.allowAppWhenLocked(QStringLiteral("calc.exe")), text);
    if (op == QStringLiteral("disallowAppWhenLocked"))
        co_return summary<QString>(co_await c.disallowAppWhenLocked(QStringLiteral("calc.exe")), text);
    if (op == QStringLiteral("getUsageReport"))
        co_return summary<UsageReport>(co_await c.getUsageReport(),
                                       [](const UsageReport& u) { return QString::number(u.apps().size()); });
    if (op == QStringLiteral("resetUsageToday"))
        co_return summary<QString>(co_await c.resetUsageToday(), text);
    if (op == QStringLiteral("getBrowserPolicy"))
        co_return summary<BrowserPolicy>(co_await c.getBrowserPolicy(), [](const BrowserPolicy& b) {
            // A browser policy is reduced to the number of its sites; an empty sites list gives
            // "ok:0".
            return QString::number(b.sites.size());
        });
    if (op == QStringLiteral("pushBrowserPolicy"))
        co_return summary<bool>(co_await c.pushBrowserPolicy(samplePolicy()), showFlag);
    if (op == QStringLiteral("getLearnConfig"))
        co_return summary<LearnConfig>(co_await c.getLearnConfig(), [](const LearnConfig& l) {
            // A learn config is reduced to its start hour, so a reply with hour 9 gives "ok:9".
            return QString::number(l.learnStartHour());
        });
    if (op == QStringLiteral("pushLearnConfig"))
        co_return summary<bool>(co_await c.pushLearnConfig(sampleLearnConfig()), showFlag);
    if (op == QStringLiteral("getHomework"))
        co_return summary<Homework>(co_await c.getHomework(), [](const Homework& h) { return h.content; });
    if (op == QStringLiteral("setHomework"))
        co_return summary<QString>(co_await c.setHomework(QStringLiteral("Làm toán"), 30), text);
    if (op == QStringLiteral("approveHomework"))
        co_return summary<QString>(co_await c.approveHomework(), text);
    if (op == QStringLiteral("clearHomework"))
        co_return summary<QString>(co_await c.clearHomework(), text);
    if (op == QStringLiteral("lockDevice"))
        co_return summary<QString>(co_await c.lockDevice(), text);
    // The no-argument unlock is paired in the tables with a body whose extraMinutes is 0.
    if (op == QStringLiteral("unlockDevice"))
        co_return summary<QString>(co_await c.unlockDevice(), text);
    // A separate operation name lets the tables cover the explicit-minutes overload, which must
    // send extraMinutes 15.
    if (op == QStringLiteral("unlockDevice15"))
        co_return summary<QString>(co_await c.unlockDevice(15), text);
    if (op == QStringLiteral("setChildName"))
        co_return summary<QString>(co_await c.setChildName(QStringLiteral("Bé Na")), text);
    if (op == QStringLiteral("setPin"))
        co_return summary<QString>(co_await c.setPin(QStringLiteral("2468")), text);
    if (op == QStringLiteral("lockParentOnlineMode"))
        co_return summary<QString>(co_await c.lockParentOnlineMode(), text);
    // An unknown name sends no request and returns a text no row expects, so a misspelled table
    // entry fails instead of passing silently.
    co_return QStringLiteral("unknown operation ") + op;
}

// Marks rows whose request must have no body at all. It keeps these apart from rows that send an
// empty JSON object "{}".
const QByteArray kNoBody = QByteArrayLiteral("<none>");

// A reply the canned server never sends, so a call stays in flight; the timeout, dispose and
// destroy tests rely on it.
CannedHttpServer::Reply never() {
    CannedHttpServer::Reply r;
    r.never = true;
    return r;
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data fills the data table for the
// slot of the same name.
class TestParentClient : public QObject {
    Q_OBJECT

    void addRequestColumns() {
        // These four columns are shared by the LAN request table and the relay envelope table.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
    }
    // setPin is left out of the shared rows because the cloud client sends it to a separate
    // service endpoint; lanRequests_data adds it for LAN only.
    void addRequestRows() {
        QTest::newRow("getStatus") << "getStatus" << QByteArray("GET") << QByteArray("/status") << kNoBody;
        QTest::newRow("getRules") << "getRules" << QByteArray("GET") << QByteArray("/rules") << kNoBody;
        QTest::newRow("pushRules") << "pushRules" << QByteArray("POST") << QByteArray("/rules")
                                   << sampleRule().toJson().toJson();
        QTest::newRow("getDetailedApps")
            << "getDetailedApps" << QByteArray("GET") << QByteArray("/apps/detailed") << kNoBody;
        QTest::newRow("blockApp") << "blockApp" << QByteArray("POST") << QByteArray("/apps/block")
                                  << QByteArray(R"({"packageName":"game.exe"})");
        QTest::newRow("unblockApp") << "unblockApp" << QByteArray("POST") << QByteArray("/apps/unblock")
                                    << QByteArray(R"({"packageName":"game.exe"})");
        QTest::newRow("allowAppWhenLocked")
            << "allowAppWhenLocked" << QByteArray("POST") << QByteArray("/apps/allow-when-locked")
            << QByteArray(R"({"packageName":"calc.exe"})");
        QTest::newRow("disallowAppWhenLocked")
            << "disallowAppWhenLocked" << QByteArray("POST") << QByteArray("/apps/disallow-when-locked")
            << QByteArray(R"({"packageName":"calc.exe"})");
        QTest::newRow("getUsageReport")
            << "getUsageReport" << QByteArray("GET") << QByteArray("/usage/report") << kNoBody;
        QTest::newRow("resetUsageToday")
            << "resetUsageToday" << QByteArray("POST") << QByteArray("/usage/reset") << QByteArray("{}");
        QTest::newRow("getBrowserPolicy")
            << "getBrowserPolicy" << QByteArray("GET") << QByteArray("/browser/policy") << kNoBody;
        QTest::newRow("pushBrowserPolicy")
            << "pushBrowserPolicy" << QByteArray("POST") << QByteArray("/browser/policy")
            << samplePolicy().toJson().toJson();
        QTest::newRow("getLearnConfig")
            << "getLearnConfig" << QByteArray("GET") << QByteArray("/learn/config") << kNoBody;
        QTest::newRow("pushLearnConfig")
            << "pushLearnConfig" << QByteArray("POST") << QByteArray("/learn/config")
            << sampleLearnConfig().toJson().toJson();
        QTest::newRow("getHomework") << "getHomework" << QByteArray("GET") << QByteArray("/homework")
                                     << kNoBody;
        QTest::newRow("setHomework") << "setHomework" << QByteArray("POST") << QByteArray("/homework/set")
                                     << QByteArray(R"({"content":"Làm toán","deadlineMinutes":30})");
        QTest::newRow("approveHomework")
            << "approveHomework" << QByteArray("POST") << QByteArray("/homework/approve") << QByteArray("{}");
        QTest::newRow("clearHomework")
            << "clearHomework" << QByteArray("POST") << QByteArray("/homework/clear") << QByteArray("{}");
        // lockDevice is a POST with no body, so it must also send no content-type header.
        QTest::newRow("lockDevice") << "lockDevice" << QByteArray("POST") << QByteArray("/lock") << kNoBody;
        QTest::newRow("unlockDevice") << "unlockDevice" << QByteArray("POST") << QByteArray("/unlock")
                                      << QByteArray(R"({"extraMinutes":0})");
        QTest::newRow("unlockDevice 15") << "unlockDevice15" << QByteArray("POST") << QByteArray("/unlock")
                                         << QByteArray(R"({"extraMinutes":15})");
        QTest::newRow("setChildName") << "setChildName" << QByteArray("POST") << QByteArray("/child/name")
                                      << QByteArray(R"({"name":"Bé Na"})");
        QTest::newRow("lockParentOnlineMode") << "lockParentOnlineMode" << QByteArray("POST")
                                              << QByteArray("/online/parent-lock") << QByteArray("{}");
    }

private Q_SLOTS:
    void lanRequests_data() {
        addRequestColumns();
        addRequestRows();
        // Added only for the LAN table; cloudPinGoesToTheServiceNotTheRelay covers the cloud
        // route.
        QTest::newRow("setPin") << "setPin" << QByteArray("POST") << QByteArray("/security/pin")
                                << QByteArray(R"({"pin":"2468"})");
    }
    void lanRequests() {
        QFETCH(QString, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        // A new server for each row means the recorded requests belong only to this row's call.
        CannedHttpServer child;
        QVERIFY(child.listen());
        // The secret given here must appear unchanged as the token header of every request.
        auto client = ParentClient::lan(child.host(), child.port(), QStringLiteral("lan-secret-1"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            // The result is ignored; this test checks only the shape of the request the client
            // sends.
            co_await call(*client, op);
            // Exactly one request per call: no retry and no extra request to the child.
            CO_COMPARE(child.requests.size(), 1);
            const auto& req = child.requests.first();
            CO_COMPARE(req.method, method);
            CO_COMPARE(req.target, path);
            CO_COMPARE(req.header("x-morvantel-token"), QByteArray("lan-secret-1"));
            // A request with no body must also carry no content-type header.
            if (body == kNoBody) {
                CO_VERIFY(req.body.isEmpty());
                CO_VERIFY(!req.headers.contains("content-type"));
            } else {
                CO_COMPARE(req.body, body);
                CO_COMPARE(req.header("content-type"), QByteArray("application/json; charset=utf-8"));
                // content-length counts bytes, so bodies with non-ASCII text, such as
                // setHomework's, must count UTF-8 bytes rather than characters.
                CO_COMPARE(req.header("content-length"), QByteArray::number(body.size()));
            }
        });
    }

    // With no secret, the client still sends a token header, filled with the configured fallback
    // token.
    void withoutSecretTheFallbackTokenIsSent() {
        CannedHttpServer child;
        QVERIFY(child.listen());
        child.setReply(200, statusJson());
        // std::nullopt as the secret selects the fallback token.
        auto client = ParentClient::lan(child.host(), child.port(), std::nullopt);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const QString r = co_await call(*client, QStringLiteral("getStatus"));
            CO_COMPARE(r, QStringLiteral("ok:Na"));
            CO_COMPARE(child.requests.first().header("x-morvantel-token"),
                       Config::fallbackLanToken().toUtf8());
        });
    }

    // An empty expected value means any format failure is accepted, as long as it carries some
    // operation prefix; replyMapping checks that case loosely.
    void replyMapping_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        // lockDevice and pushRules succeed only when the reply has a text "message"; a missing or
        // non-text message becomes a FormatException under the operation's prefix.
        QTest::newRow("message required")
            << "lockDevice" << 200 << QByteArray(R"({"message":"Đã khóa thiết bị."})")
            << QStringLiteral("ok:Đã khóa thiết bị.");
        QTest::newRow("message missing")
            << "lockDevice" << 200 << QByteArray("{}")
            << QStringLiteral("err:Lỗi khóa máy: FormatException: the reply has no text \"message\"");
        QTest::newRow("message not text")
            << "pushRules" << 200 << QByteArray(R"({"message":1})")
            << QStringLiteral("err:Lỗi đẩy quy tắc: FormatException: the reply has no text \"message\"");
        // clearHomework and the other default rows below treat a missing or null message as
        // success with a fixed default text. A message that is present but not text is still a
        // format failure.
        QTest::newRow("clear default")
            << "clearHomework" << 200 << QByteArray("{}") << QStringLiteral("ok:Đã gỡ.");
        QTest::newRow("clear null message")
            << "clearHomework" << 200 << QByteArray(R"({"message":null})") << QStringLiteral("ok:Đã gỡ.");
        QTest::newRow("clear message")
            << "clearHomework" << 200 << QByteArray(R"({"message":"Xong"})") << QStringLiteral("ok:Xong");
        QTest::newRow("clear bad message")
            << "clearHomework" << 200 << QByteArray(R"({"message":[1]})")
            << QStringLiteral("err:Lỗi gỡ bài: FormatException: \"message\" is not a text");
        QTest::newRow("reset default")
            << "resetUsageToday" << 200 << QByteArray("{}") << QStringLiteral("ok:Đã reset.");
        QTest::newRow("set default") << "setHomework" << 200 << QByteArray("{}")
                                     << QStringLiteral("ok:Đã giao bài.");
        QTest::newRow("approve default")
            << "approveHomework" << 200 << QByteArray("{}") << QStringLiteral("ok:Đã duyệt.");
        QTest::newRow("name default")
            << "setChildName" << 200 << QByteArray("{}") << QStringLiteral("ok:Đã đổi tên.");
        QTest::newRow("pin default") << "setPin" << 200 << QByteArray("{}")
                                     << QStringLiteral("ok:Đã lưu PIN");
        QTest::newRow("online lock default")
            << "lockParentOnlineMode" << 200 << QByteArray("{}") << QStringLiteral("ok:OK");
        // For a non-success status, the reply's "error" text becomes the HttpException text. The
        // 403 row shows it is used even when a message is also present.
        QTest::newRow("401 with error") << "getRules" << 401 << QByteArray(R"({"error":"Sai token"})")
                                        << QStringLiteral("err:Lỗi lấy quy tắc: HttpException: Sai token");
        QTest::newRow("403 error wins over message")
            << "lockDevice" << 403 << QByteArray(R"({"error":"Từ chối","message":"x"})")
            << QStringLiteral("err:Lỗi khóa máy: HttpException: Từ chối");
        // With no "error" field, the HTTP failure text falls back to "HTTP " plus the status code.
        QTest::newRow("404 without error") << "getHomework" << 404 << QByteArray("{}")
                                           << QStringLiteral("err:Lỗi lấy bài tập: HttpException: HTTP 404");
        // Readers are strict about types: 45 as a number reads, but "45" as a string is a format
        // failure.
        QTest::newRow("rule read") << "getRules" << 200 << QByteArray(R"({"dailyLimitMinutes":45})")
                                   << QStringLiteral("ok:45");
        QTest::newRow("rule unreadable")
            << "getRules" << 200 << QByteArray(R"({"dailyLimitMinutes":"45"})") << QString();
        // A status reply missing required fields cannot be read, even though childName alone is
        // present.
        QTest::newRow("status missing field")
            << "getStatus" << 200 << QByteArray(R"({"childName":"Na"})") << QString();
        QTest::newRow("apps")
            << "getDetailedApps" << 200
            << QByteArray(
                   R"({"apps":[{"packageName":"a.exe"},{"packageName":"b.exe"}],"deviceLocked":true,"allowedAppCount":2})")
            << QStringLiteral("ok:a.exe,b.exe");
        // Detailed apps fail to read when apps is absent or not a list, or when deviceLocked is
        // not a boolean or allowedAppCount is not a whole number, e.g. 1.5.
        QTest::newRow("apps missing")
            << "getDetailedApps" << 200 << QByteArray(R"({"deviceLocked":true})") << QString();
        QTest::newRow("apps not list")
            << "getDetailedApps" << 200 << QByteArray(R"({"apps":{}})") << QString();
        QTest::newRow("apps bad flag")
            << "getDetailedApps" << 200 << QByteArray(R"({"apps":[],"deviceLocked":"yes"})") << QString();
        QTest::newRow("apps bad count")
            << "getDetailedApps" << 200 << QByteArray(R"({"apps":[],"allowedAppCount":1.5})") << QString();
        QTest::newRow("usage") << "getUsageReport" << 200
                               << QByteArray(R"({"hasPermission":true,"apps":[{"package":"a.exe"}]})")
                               << QStringLiteral("ok:1");
        // pushBrowserPolicy succeeds when "message" holds any non-null value, even 0. A null
        // message, or neither field, gives a generic error with no operation prefix.
        QTest::newRow("policy null message")
            << "pushBrowserPolicy" << 200 << QByteArray(R"({"message":null,"x":1})")
            << QStringLiteral("err:Lỗi không rõ");
        QTest::newRow("policy any message")
            << "pushBrowserPolicy" << 200 << QByteArray(R"({"message":0})") << QStringLiteral("ok:true");
        // On a success status, an "error" field becomes the whole error text with no prefix, and a
        // number such as 42 is shown as its digits.
        QTest::newRow("policy error no prefix")
            << "pushBrowserPolicy" << 200 << QByteArray(R"({"error":"x"})") << QStringLiteral("err:x");
        QTest::newRow("policy error number")
            << "pushBrowserPolicy" << 200 << QByteArray(R"({"error":42})") << QStringLiteral("err:42");
        QTest::newRow("policy nothing")
            << "pushBrowserPolicy" << 200 << QByteArray("{}") << QStringLiteral("err:Lỗi không rõ");
        // A non-success status uses the prefixed HttpException form instead of the bare-error form
        // above.
        QTest::newRow("policy http error")
            << "pushBrowserPolicy" << 400 << QByteArray(R"({"error":"Thiếu sites"})")
            << QStringLiteral("err:Lỗi gửi cấu hình trình duyệt: HttpException: Thiếu sites");
        // pushLearnConfig follows the same accepted and nothing rules as pushBrowserPolicy.
        QTest::newRow("learn accepted")
            << "pushLearnConfig" << 200 << QByteArray(R"({"message":"Đã lưu"})") << QStringLiteral("ok:true");
        QTest::newRow("learn nothing")
            << "pushLearnConfig" << 200 << QByteArray("{}") << QStringLiteral("err:Lỗi không rõ");
        QTest::newRow("policy read") << "getBrowserPolicy" << 200
                                     << QByteArray(R"({"enabled":true,"sites":[]})")
                                     << QStringLiteral("ok:0");
        // A sites value that is not a list makes the policy unreadable.
        QTest::newRow("policy unreadable")
            << "getBrowserPolicy" << 200 << QByteArray(R"({"sites":"x"})") << QString();
        QTest::newRow("learn read") << "getLearnConfig" << 200 << QByteArray(R"({"learnStartHour":9})")
                                    << QStringLiteral("ok:9");
        QTest::newRow("learn unreadable")
            << "getLearnConfig" << 200 << QByteArray(R"({"learnStartHour":"9"})") << QString();
        // An empty homework object reads as empty content rather than a failure.
        QTest::newRow("homework empty") << "getHomework" << 200 << QByteArray("{}") << QStringLiteral("ok:");
    }
    void replyMapping() {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        CannedHttpServer child;
        QVERIFY(child.listen());
        // Every request to this server gets the row's status and body.
        child.setReply(status, reply);
        auto client = ParentClient::lan(child.host(), child.port(), std::nullopt);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const QString r = co_await call(*client, op);
            if (expected.isEmpty()) // a reader failure: the prefix and a format failure
                CO_VERIFY2(r.startsWith(QStringLiteral("err:Lỗi ")) &&
                               r.contains(QStringLiteral(": FormatException: ")),
                           qPrintable(r));
            else
                CO_COMPARE(r, expected);
        });
    }

    // A 500 reply whose body is HTML, not JSON, is reported as a format failure rather than an
    // HTTP failure.
    void errorPageThatIsNotJsonIsAParseFailure() {
        CannedHttpServer child;
        QVERIFY(child.listen());
        CannedHttpServer::Reply page;
        page.status = 500;
        page.body = "<html>Internal error</html>";
        page.contentType = "text/html";
        child.setReply(page);
        auto client = ParentClient::lan(child.host(), child.port(), std::nullopt);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const ApiResponse<QString> r = co_await client->lockDevice();
            CO_VERIFY(!r.success);
            CO_VERIFY(r.error->startsWith(QStringLiteral("Lỗi khóa máy: FormatException: ")));
            // The status code appears nowhere in the error, which shows the unparsable body
            // decides the outcome before the status does.
            CO_VERIFY(!r.error->contains(QStringLiteral("500")));
        });
    }

    // The two transport failures must keep the operation prefix and include the words a reader
    // would search for: TimeoutException for a silent server and "refused" for a closed port.
    void transportFailuresUseTheSearchedWords() {
        CannedHttpServer silent;
        QVERIFY(silent.listen());
        silent.setReply(never());
        // A port with nothing listening, so the connection attempt is refused.
        const quint16 closedPort = unusedTcpPort();
        RUN_CORO([&]() -> QCoro::Task<void> {
            // Built with explicit limits so the never-answering server turns this call into a
            // timeout failure within the test.
            auto slow =
                ParentClient::lan(silent.host(), silent.port(), std::nullopt, LanClientLimits{5000, 250});
            const ApiResponse<DeviceStatus> timedOut = co_await slow->getStatus();
            CO_VERIFY(!timedOut.success);
            CO_VERIFY2(timedOut.error->startsWith(QStringLiteral("Lỗi lấy trạng thái: ")),
                       qPrintable(*timedOut.error));
            CO_VERIFY2(timedOut.error->contains(QStringLiteral("TimeoutException")),
                       qPrintable(*timedOut.error));

            // Connecting to the unused local port must fail with "refused" in the text, under the
            // lockDevice prefix.
            auto refused = ParentClient::lan(QStringLiteral("127.0.0.1"), closedPort, std::nullopt);
            const ApiResponse<QString> r = co_await refused->lockDevice();
            CO_VERIFY(!r.success);
            CO_VERIFY2(r.error->startsWith(QStringLiteral("Lỗi khóa máy: ")), qPrintable(*r.error));
            CO_VERIFY2(r.error->contains(QStringLiteral("refused")), qPrintable(*r.error));
        });
    }

    // Disposing must end a call that is in flight and make later calls fail without reaching the
    // network.
    void disposedClientFailsEveryCall() {
        CannedHttpServer child;
        QVERIFY(child.listen());
        child.setReply(never());
        auto client = ParentClient::lan(child.host(), child.port(), std::nullopt);
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto inFlight = client->unlockDevice(10);
            // Waiting until the server has seen the request ensures dispose happens while the call
            // is really in flight.
            CO_VERIFY(TestLib::waitUntil([&] { return child.requests.size() == 1; }));
            client->dispose();
            const ApiResponse<QString> aborted = co_await inFlight;
            CO_VERIFY(!aborted.success);
            CO_VERIFY(aborted.error->startsWith(QStringLiteral("Lỗi mở khóa: ")));
            const ApiResponse<QString> later = co_await client->approveHomework();
            CO_VERIFY(!later.success);
            CO_VERIFY(later.error->startsWith(QStringLiteral("Lỗi duyệt bài: ")));
            // The count staying at 1 proves approveHomework sent nothing after dispose.
            CO_COMPARE(child.requests.size(), 1);
        });
    }

    // Releasing the client while a call is pending must still complete the pending task with a
    // failure rather than leave it hanging.
    void destroyingTheClientEndsItsCalls() {
        CannedHttpServer child;
        QVERIFY(child.listen());
        child.setReply(never());
        auto client = ParentClient::lan(child.host(), child.port(), std::nullopt);
        RUN_CORO([&]() -> QCoro::Task<void> {
            // The task is created before the client is released, so it must stay valid after its
            // client is gone.
            auto inFlight = client->getRules();
            CO_VERIFY(TestLib::waitUntil([&] { return child.requests.size() == 1; }));
            client.reset();
            const ApiResponse<TimeLimitRule> r = co_await inFlight;
            CO_VERIFY(!r.success);
            CO_VERIFY(r.error->startsWith(QStringLiteral("Lỗi lấy quy tắc: ")));
        });
    }

    // The same rows as the LAN table, without setPin, which the cloud client does not relay.
    void relayEnvelopes_data() {
        addRequestColumns();
        addRequestRows();
    }
    void relayEnvelopes() {
        QFETCH(QString, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        // A temporary data directory keeps pointCloudAt's settings changes away from the real
        // configuration.
        TempDataDir dir;
        CannedHttpServer cloud;
        QVERIFY(cloud.listen());
        auto client =
            ParentClient::cloud(QStringLiteral("child-7"), QStringLiteral("dev_abc"), QStringLiteral("tok"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            // The cloud origin carries a "/relay" path, so the expected target checks that the
            // client keeps this base path before appending its API path.
            co_await pointCloudAt(dir.settings(), cloud.origin() + QStringLiteral("/relay"));
            co_await call(*client, op);
            CO_COMPARE(cloud.requests.size(), 1);
            const auto& req = cloud.requests.first();
            CO_COMPARE(req.method, QByteArray("POST"));
            CO_COMPARE(req.target, QByteArray("/relay/api/v1/parent/relay"));
            // Relay requests authenticate inside the envelope and must not send the LAN token
            // header.
            CO_VERIFY(!req.headers.contains("x-morvantel-token"));
            // Over the relay, /status is requested as /status/lite; every other path is passed
            // through unchanged.
            const QByteArray childPath = path == "/status" ? QByteArray("/status/lite") : path;
            // The envelope is compared byte for byte, so key order matters: parentId, parentToken,
            // childId, method, path, then body only when present. The body is embedded as raw
            // JSON, e.g. ,"body":{"packageName":"game.exe"} for blockApp.
            QByteArray expected = "{\"parentId\":\"dev_abc\",\"parentToken\":\"tok\",\"childId\":\"child-7\","
                                  "\"method\":\"" +
                                  method + "\",\"path\":\"" + childPath + '"';
            if (body != kNoBody)
                expected += ",\"body\":" + body;
            expected += '}';
            CO_COMPARE(req.body, expected);
        });
    }

    // The relay's reply is mapped exactly like the child's direct reply: data on success, the
    // "error" text on an HTTP failure, and a format failure for HTML.
    void relayReplyIsTheChildsReply() {
        TempDataDir dir;
        CannedHttpServer cloud;
        QVERIFY(cloud.listen());
        auto client = ParentClient::cloud(QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("t"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            // The origin is used without a path prefix here, since only reply handling is under
            // test.
            co_await pointCloudAt(dir.settings(), cloud.origin());
            cloud.setReply(200, statusJson());
            CO_COMPARE(co_await call(*client, QStringLiteral("getStatus")), QStringLiteral("ok:Na"));
            // The reply can be changed between calls because each call is a fresh request to the
            // same server.
            cloud.setReply(401, R"({"error":"Phiên phụ huynh hết hạn"})");
            const QString r = co_await call(*client, QStringLiteral("blockApp"));
            CO_VERIFY2(
                r.startsWith(QStringLiteral("err:Lỗi chặn app: HttpException: Phiên phụ huynh hết hạn")),
                qPrintable(r));
            cloud.setReply(502, "<html>bad gateway</html>");
            const QString bad = co_await call(*client, QStringLiteral("lockDevice"));
            CO_VERIFY2(bad.startsWith(QStringLiteral("err:Lỗi khóa máy: FormatException: ")),
                       qPrintable(bad));
        });
    }

    // In cloud mode, setPin is a direct call to a separate endpoint with a flat body that carries
    // the pin next to the identifiers, instead of a relay envelope.
    void cloudPinGoesToTheServiceNotTheRelay() {
        TempDataDir dir;
        CannedHttpServer cloud;
        QVERIFY(cloud.listen());
        auto client =
            ParentClient::cloud(QStringLiteral("child-7"), QStringLiteral("dev_abc"), QStringLiteral("tok"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await pointCloudAt(dir.settings(), cloud.origin());
            // Before any message reply is set, the server's default reply gives the fixed PIN
            // default text.
            CO_COMPARE(co_await call(*client, QStringLiteral("setPin")), QStringLiteral("ok:Đã lưu PIN"));
            CO_COMPARE(cloud.requests.size(), 1);
            CO_COMPARE(cloud.requests.first().target, QByteArray("/api/v1/parent/set-pin"));
            CO_COMPARE(
                cloud.requests.first().body,
                QByteArray(R"({"parentId":"dev_abc","parentToken":"tok","childId":"child-7","pin":"2468"})"));
            // Once the service replies with a message, that message is returned in place of the
            // default text.
            cloud.setReply(200, R"({"message":"PIN sẽ tới máy trẻ"})");
            CO_COMPARE(co_await call(*client, QStringLiteral("setPin")),
                       QStringLiteral("ok:PIN sẽ tới máy trẻ"));
        });
    }

    // A disposed cloud client must fail at once under the operation's prefix and never contact the
    // server.
    void disposedCloudClientFails() {
        TempDataDir dir;
        CannedHttpServer cloud;
        QVERIFY(cloud.listen());
        auto client = ParentClient::cloud(QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("t"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            co_await pointCloudAt(dir.settings(), cloud.origin());
            client->dispose();
            const QString r = co_await call(*client, QStringLiteral("getStatus"));
            CO_VERIFY2(r.startsWith(QStringLiteral("err:Lỗi lấy trạng thái: ")), qPrintable(r));
            CO_VERIFY(cloud.requests.isEmpty());
        });
    }

    // requestLanLink returns the reply's JSON object even for a 403, so the caller reads the link
    // status from the body instead of getting an exception.
    void requestLanLink() {
        CannedHttpServer child;
        QVERIFY(child.listen());
        child.setReply(403, R"({"error":"Đã từ chối","status":"rejected"})");
        RUN_CORO([&]() -> QCoro::Task<void> {
            const QJsonObject o = co_await ParentClient::requestLanLink(
                child.host(), QStringLiteral("winparent_ab12"), child.port());
            CO_COMPARE(o.value(QStringLiteral("status")).toString(), QStringLiteral("rejected"));
            const auto& req = child.requests.first();
            CO_COMPARE(req.method, QByteArray("POST"));
            CO_COMPARE(req.target, QByteArray("/lan/request-link"));
            // The link request identifies the parent by device id and a fixed "Windows" label, and
            // sends no token because no secret exists yet.
            CO_COMPARE(req.body,
                       QByteArray(R"({"parentDeviceId":"winparent_ab12","parentLabel":"Windows"})"));
            CO_COMPARE(req.header("content-type"), QByteArray("application/json; charset=utf-8"));
            CO_VERIFY(!req.headers.contains("x-morvantel-token"));
        });
    }

    void linkStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("linkStatus");
        QTest::addColumn<QString>("secret"); // "" for none
        QTest::newRow("approved") << 200 << QByteArray(R"({"status":"approved","lanSecret":"s3cr3t"})")
                                  << "approved"
                                  << "s3cr3t";
        // A reply with no status field reads as "unknown" with no secret.
        QTest::newRow("nothing") << 200 << QByteArray("{}") << "unknown"
                                 << "";
        // The status field is read even from a 404 reply, so the HTTP status code does not decide
        // the link status.
        QTest::newRow("any status") << 404 << QByteArray(R"({"status":"pending"})") << "pending"
                                    << "";
    }
    void linkStatus() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, linkStatus);
        QFETCH(QString, secret);
        CannedHttpServer child;
        QVERIFY(child.listen());
        child.setReply(status, reply);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto r = co_await ParentClient::getLanLinkStatus(
                child.host(), QStringLiteral("winparent_ab12"), child.port());
            // The reply must yield both the expected status text and a lanSecret that is present
            // only when the row gives one.
            CO_COMPARE(r.status, linkStatus);
            CO_COMPARE(r.lanSecret.value_or(QString()), secret);
            // Checking has_value separately proves a missing secret is std::nullopt rather than an
            // empty string.
            CO_COMPARE(r.lanSecret.has_value(), !secret.isEmpty());
            // The parent device id is sent as a query parameter on a GET-style target, with no
            // token header.
            CO_COMPARE(child.requests.first().target,
                       QByteArray("/lan/link-status?parentDeviceId=winparent_ab12"));
            CO_VERIFY(!child.requests.first().headers.contains("x-morvantel-token"));
        });
    }

    // Unlike instance calls, handshake failures are thrown as LanHandshakeError: a non-JSON reply
    // gives a FormatException description, and a closed port gives one that mentions "refused".
    void handshakeFailuresThrow() {
        CannedHttpServer child;
        QVERIFY(child.listen());
        child.setReply(200, "not json");
        const quint16 closedPort = unusedTcpPort();
        RUN_CORO([&]() -> QCoro::Task<void> {
            // Both strings stay empty if nothing is thrown, so the checks that follow fail in that
            // case.
            QString first, second;
            try {
                co_await ParentClient::getLanLinkStatus(child.host(), QStringLiteral("winparent_x"),
                                                        child.port());
            } catch (const LanHandshakeError& e) {
                first = e.description();
            }
            CO_VERIFY2(first.startsWith(QStringLiteral("FormatException")), qPrintable(first));
            try {
                co_await ParentClient::requestLanLink(QStringLiteral("127.0.0.1"),
                                                      QStringLiteral("winparent_x"), closedPort);
            } catch (const LanHandshakeError& e) {
                second = e.description();
            }
            CO_VERIFY2(second.contains(QStringLiteral("refused")), qPrintable(second));
        });
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestParentClient)
#include "test_parent_client.moc"
