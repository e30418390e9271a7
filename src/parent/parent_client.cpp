/*
 * Sends each request of the parent console to one child PC and turns the reply into an
 * ApiResponse. A request goes either straight over the LAN with a token header or wrapped in an
 * envelope posted to the cloud relay. _send picks the transport from m_viaCloud, which the factory
 * that built the client sets, and reduces both to a Reply: a JSON object or a failure description.
 * Each public call reads that Reply through a record parser or one of three message readers, which
 * prefix failures with the operation's own text. The two link-handshake calls stand apart: they
 * use their own HTTP session, send no token, and throw LanHandshakeError instead of answering a
 * failure.
 */
#include "parent_client.h"

#include "config.h"
#include "json_reply.h"
#include "record_json.h"

namespace {

const QByteArray kGet = QByteArrayLiteral("GET");
const QByteArray kPost = QByteArrayLiteral("POST");
const QByteArray kJsonContentType = QByteArrayLiteral("application/json; charset=utf-8");

using Reply = ParentClient::Reply;

Reply failed(QString description) {
    return Reply{std::nullopt, std::move(description)};
}

// Wraps a reading problem in CloudError's format-failure description, so it reads like other
// transport failures.
QString formatFailure(const QString& what) {
    return CloudError::format(what).description();
}

// A LAN reply: the body must be a JSON object whatever the status, so an error page that is not JSON shows
// as a format failure rather than by its status.
Reply readLanReply(const HttpOutcome& out) {
    // The checks run in order: transport failure, then body decoding, then status. An object is
    // returned only for statuses below 400.
    if (out.failure)
        return failed(out.failure->description());
    QJsonObject o;
    if (auto e = JsonReply::decodeObject(out.body, &o))
        return failed(e->description());
    if (out.status < 400)
        return Reply{o, {}};
    // The text comes from the body's "error" field in its text form when present; otherwise "HTTP
    // <status>". For example, a 403 reply with {"error":"bad token"} becomes CloudError::http(403,
    // "bad token").
    const QJsonValue error = o.value(QLatin1String("error"));
    const QString text = (error.isUndefined() || error.isNull())
                             ? QStringLiteral("HTTP ") + QString::number(out.status)
                             : RecordJson::textForm(error);
    return failed(CloudError::http(out.status, text, {}).description());
}

// The cloud result is already decoded; only its value or its error description is carried over.
Reply fromCloud(const CloudResult& r) {
    if (r.ok())
        return Reply{*r.value, {}};
    return failed(r.error->description());
}

// R must provide fromJson(object, &why). Its reason text is wrapped by formatFailure and placed
// after the operation's prefix.
template <typename R> ApiResponse<R> readRecord(const Reply& reply, const QString& prefix) {
    if (!reply.object)
        return ApiResponse<R>::fail(prefix + reply.failure);
    QString why;
    auto record = R::fromJson(*reply.object, &why);
    if (!record)
        return ApiResponse<R>::fail(prefix + formatFailure(why));
    return ApiResponse<R>::ok(std::move(*record));
}

// The reply must carry a text "message", and that text is returned as the result; a missing or
// non-text message is a failure.
ApiResponse<QString> messageRequired(const Reply& reply, const QString& prefix) {
    if (!reply.object)
        return ApiResponse<QString>::fail(prefix + reply.failure);
    const QJsonValue message = reply.object->value(QLatin1String("message"));
    if (!message.isString())
        return ApiResponse<QString>::fail(prefix +
                                          formatFailure(QStringLiteral("the reply has no text \"message\"")));
    return ApiResponse<QString>::ok(message.toString());
}

// A missing or null "message" gives the fallback text; only a value of the wrong type is a
// failure.
ApiResponse<QString> messageWithDefault(const Reply& reply, const QString& prefix, const QString& fallback) {
    if (!reply.object)
        return ApiResponse<QString>::fail(prefix + reply.failure);
    const QJsonValue message = reply.object->value(QLatin1String("message"));
    if (message.isUndefined() || message.isNull())
        return ApiResponse<QString>::ok(fallback);
    if (!message.isString())
        return ApiResponse<QString>::fail(prefix +
                                          formatFailure(QStringLiteral("\"message\" is not a text")));
    return ApiResponse<QString>::ok(message.toString());
}

// The child confirms a saved configuration with a "message"; anything else is its own error, shown as is.
ApiResponse<bool> acceptIfMessage(const Reply& reply, const QString& prefix) {
    // Only this reader reports failure without the prefix when the child's own error is shown. A
    // reply can reach the "error" check here only as an object, which on the LAN means a status
    // below 400.
    if (!reply.object)
        return ApiResponse<bool>::fail(prefix + reply.failure);
    const QJsonValue message = reply.object->value(QLatin1String("message"));
    // Any non-null "message" counts as acceptance, whatever its type.
    if (!message.isUndefined() && !message.isNull())
        return ApiResponse<bool>::ok(true);
    const QJsonValue error = reply.object->value(QLatin1String("error"));
    if (error.isUndefined() || error.isNull())
        return ApiResponse<bool>::fail(QStringLiteral("Lỗi không rõ"));
    return ApiResponse<bool>::fail(RecordJson::textForm(error));
}

// The path is appended as given, so a query it carries goes along unchanged.
QString lanUrl(const QString& host, int port, const QString& path) {
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(port) + path;
}

// The handshake's reply object, whatever its status; every failure throws.
QJsonObject handshakeObject(const HttpOutcome& out) {
    // The HTTP status is not checked here: an error status with a JSON body still returns its
    // object for the caller to read.
    if (out.failure)
        throw LanHandshakeError(out.failure->description());
    QJsonObject o;
    if (auto e = JsonReply::decodeObject(out.body, &o))
        throw LanHandshakeError(e->description());
    return o;
}

} // namespace

std::unique_ptr<ParentClient> ParentClient::lan(const QString& host, int port,
                                                const std::optional<QString>& lanSecret, Limits limits) {
    std::unique_ptr<ParentClient> c(new ParentClient());
    c->m_host = host;
    c->m_port = port;
    c->m_lanSecret = lanSecret;
    c->m_limits = limits;
    // The session is created with proxy use turned off, so LAN addresses are reached directly.
    c->m_http = std::make_unique<HttpSession>(HttpSession::Proxy::none);
    return c;
}

std::unique_ptr<ParentClient> ParentClient::cloud(const QString& childId, const QString& parentId,
                                                  const QString& parentToken, CloudApi::Limits limits) {
    std::unique_ptr<ParentClient> c(new ParentClient());
    c->m_viaCloud = true;
    c->m_childId = childId;
    c->m_parentId = parentId;
    c->m_parentToken = parentToken;
    c->m_cloudApi = std::make_unique<CloudApi>(limits);
    return c;
}

ParentClient::~ParentClient() {
    dispose();
}

// Both members are checked because each factory creates only one of them. The destructor calls
// this too, so an explicit earlier call is followed by a second one.
void ParentClient::dispose() {
    if (m_http)
        m_http->close();
    if (m_cloudApi)
        m_cloudApi->dispose();
}

QCoro::Task<Reply> ParentClient::_send(QByteArray method, QString path, std::optional<OrderedJson> body) {
    // The child is reached through the cloud relay: the original method, path and body travel
    // inside an envelope posted with the parent's credentials. Missing credentials are sent as
    // empty texts.
    if (m_viaCloud) {
        OrderedJson envelope = OrderedJson::object();
        envelope.insert(QStringLiteral("parentId"), m_parentId.value_or(QString()));
        envelope.insert(QStringLiteral("parentToken"), m_parentToken.value_or(QString()));
        envelope.insert(QStringLiteral("childId"), m_childId.value_or(QString()));
        envelope.insert(QStringLiteral("method"), QString::fromLatin1(method));
        envelope.insert(QStringLiteral("path"), path);
        if (body)
            envelope.insert(QStringLiteral("body"), std::move(*body));
        // From here on `this` may be gone: only the result is used.
        const CloudResult r = co_await m_cloudApi->post(QStringLiteral("/parent/relay"), std::move(envelope));
        co_return fromCloud(r);
    }

    HttpSession::Headers headers;
    // Without a stored LAN secret, the config fallback token is sent.
    headers.append(
        {QByteArrayLiteral("X-Morvantel-Token"), m_lanSecret.value_or(Config::fallbackLanToken()).toUtf8()});
    std::optional<QByteArray> bytes;
    // The Content-Type header is added only when there is a body; some POST calls, such as
    // lockDevice, send none.
    if (body) {
        headers.append({QByteArrayLiteral("Content-Type"), kJsonContentType});
        bytes = body->toJson();
    }
    const QUrl url(lanUrl(m_host, m_port, path));
    const HttpOutcome out =
        co_await m_http->send(method, url, headers, bytes, {m_limits.connectMs, m_limits.headMs});
    co_return readLanReply(out);
}

QCoro::Task<ApiResponse<DeviceStatus>> ParentClient::getStatus() {
    // Through the cloud the lighter status path is asked for; both answers are read as
    // DeviceStatus.
    const QString path = m_viaCloud ? QStringLiteral("/status/lite") : QStringLiteral("/status");
    const Reply r = co_await _send(kGet, path, std::nullopt);
    co_return readRecord<DeviceStatus>(r, QStringLiteral("Lỗi lấy trạng thái: "));
}

QCoro::Task<ApiResponse<TimeLimitRule>> ParentClient::getRules() {
    const Reply r = co_await _send(kGet, QStringLiteral("/rules"), std::nullopt);
    co_return readRecord<TimeLimitRule>(r, QStringLiteral("Lỗi lấy quy tắc: "));
}

QCoro::Task<ApiResponse<QString>> ParentClient::pushRules(TimeLimitRule rule) {
    OrderedJson body = rule.toJson();
    const Reply r = co_await _send(kPost, QStringLiteral("/rules"), std::move(body));
    co_return messageRequired(r, QStringLiteral("Lỗi đẩy quy tắc: "));
}

QCoro::Task<ApiResponse<DetailedAppsResult>> ParentClient::getDetailedApps() {
    const QString prefix = QStringLiteral("Lỗi lấy danh sách app: ");
    const Reply r = co_await _send(kGet, QStringLiteral("/apps/detailed"), std::nullopt);
    // Checked before parsing so that a non-list "apps" gives its own failure text; an absent Reply
    // object falls through to readRecord's failure path.
    if (r.object && !r.object->value(QLatin1String("apps")).isArray())
        co_return ApiResponse<DetailedAppsResult>::fail(
            prefix + formatFailure(QStringLiteral("\"apps\" is not a list")));
    co_return readRecord<DetailedAppsResult>(r, prefix);
}

// The shared body of the four app-list calls, which differ only in path and prefix. The parameters
// are taken by value so they live in the coroutine frame.
QCoro::Task<ApiResponse<QString>> ParentClient::_appChange(QString path, QString packageName,
                                                           QString prefix) {
    OrderedJson body = OrderedJson::object({{QStringLiteral("packageName"), packageName}});
    const Reply r = co_await _send(kPost, std::move(path), std::move(body));
    co_return messageRequired(r, prefix);
}

// This returns _appChange's task directly; the arguments were moved into that coroutine, so
// nothing here has to outlive this call.
QCoro::Task<ApiResponse<QString>> ParentClient::blockApp(QString packageName) {
    return _appChange(QStringLiteral("/apps/block"), std::move(packageName),
                      QStringLiteral("Lỗi chặn app: "));
}

QCoro::Task<ApiResponse<QString>> ParentClient::unblockApp(QString packageName) {
    return _appChange(QStringLiteral("/apps/unblock"), std::move(packageName),
                      QStringLiteral("Lỗi bỏ chặn app: "));
}

QCoro::Task<ApiResponse<QString>> ParentClient::allowAppWhenLocked(QString packageName) {
    return _appChange(QStringLiteral("/apps/allow-when-locked"), std::move(packageName),
                      QStringLiteral("Lỗi thêm app được phép: "));
}

QCoro::Task<ApiResponse<QString>> ParentClient::disallowAppWhenLocked(QString packageName) {
    return _appChange(QStringLiteral("/apps/disallow-when-locked"), std::move(packageName),
                      QStringLiteral("Lỗi bỏ app được phép: "));
}

QCoro::Task<ApiResponse<UsageReport>> ParentClient::getUsageReport() {
    const Reply r = co_await _send(kGet, QStringLiteral("/usage/report"), std::nullopt);
    co_return readRecord<UsageReport>(r, QStringLiteral("Lỗi lấy hoạt động: "));
}

QCoro::Task<ApiResponse<QString>> ParentClient::resetUsageToday() {
    // An empty JSON object is sent as the body, so a Content-Type header goes along on the LAN
    // path.
    const Reply r = co_await _send(kPost, QStringLiteral("/usage/reset"), OrderedJson::object());
    co_return messageWithDefault(r, QStringLiteral("Lỗi reset quỹ giờ: "), QStringLiteral("Đã reset."));
}

QCoro::Task<ApiResponse<BrowserPolicy>> ParentClient::getBrowserPolicy() {
    const Reply r = co_await _send(kGet, QStringLiteral("/browser/policy"), std::nullopt);
    co_return readRecord<BrowserPolicy>(r, QStringLiteral("Lỗi lấy cấu hình trình duyệt: "));
}

QCoro::Task<ApiResponse<bool>> ParentClient::pushBrowserPolicy(BrowserPolicy policy) {
    OrderedJson body = policy.toJson();
    const Reply r = co_await _send(kPost, QStringLiteral("/browser/policy"), std::move(body));
    co_return acceptIfMessage(r, QStringLiteral("Lỗi gửi cấu hình trình duyệt: "));
}

QCoro::Task<ApiResponse<LearnConfig>> ParentClient::getLearnConfig() {
    const Reply r = co_await _send(kGet, QStringLiteral("/learn/config"), std::nullopt);
    co_return readRecord<LearnConfig>(r, QStringLiteral("Lỗi lấy cấu hình học tập: "));
}

QCoro::Task<ApiResponse<bool>> ParentClient::pushLearnConfig(LearnConfig config) {
    OrderedJson body = config.toJson();
    const Reply r = co_await _send(kPost, QStringLiteral("/learn/config"), std::move(body));
    co_return acceptIfMessage(r, QStringLiteral("Lỗi gửi cấu hình học tập: "));
}

QCoro::Task<ApiResponse<Homework>> ParentClient::getHomework() {
    const Reply r = co_await _send(kGet, QStringLiteral("/homework"), std::nullopt);
    co_return readRecord<Homework>(r, QStringLiteral("Lỗi lấy bài tập: "));
}

QCoro::Task<ApiResponse<QString>> ParentClient::setHomework(QString content, int deadlineMinutes) {
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("content"), content);
    body.insert(QStringLiteral("deadlineMinutes"), deadlineMinutes);
    const Reply r = co_await _send(kPost, QStringLiteral("/homework/set"), std::move(body));
    co_return messageWithDefault(r, QStringLiteral("Lỗi giao bài: "), QStringLiteral("Đã giao bài."));
}

QCoro::Task<ApiResponse<QString>> ParentClient::approveHomework() {
    const Reply r = co_await _send(kPost, QStringLiteral("/homework/approve"), OrderedJson::object());
    co_return messageWithDefault(r, QStringLiteral("Lỗi duyệt bài: "), QStringLiteral("Đã duyệt."));
}

QCoro::Task<ApiResponse<QString>> ParentClient::clearHomework() {
    const Reply r = co_await _send(kPost, QStringLiteral("/homework/clear"), OrderedJson::object());
    co_return messageWithDefault(r, QStringLiteral("Lỗi gỡ bài: "), QStringLiteral("Đã gỡ."));
}

QCoro::Task<ApiResponse<QString>> ParentClient::lockDevice() {
    const Reply r = co_await _send(kPost, QStringLiteral("/lock"), std::nullopt);
    co_return messageRequired(r, QStringLiteral("Lỗi khóa máy: "));
}

QCoro::Task<ApiResponse<QString>> ParentClient::unlockDevice(int extraMinutes) {
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("extraMinutes"), extraMinutes);
    const Reply r = co_await _send(kPost, QStringLiteral("/unlock"), std::move(body));
    co_return messageRequired(r, QStringLiteral("Lỗi mở khóa: "));
}

QCoro::Task<ApiResponse<QString>> ParentClient::setChildName(QString name) {
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("name"), name);
    const Reply r = co_await _send(kPost, QStringLiteral("/child/name"), std::move(body));
    co_return messageWithDefault(r, QStringLiteral("Lỗi đổi tên bé: "), QStringLiteral("Đã đổi tên."));
}

QCoro::Task<ApiResponse<QString>> ParentClient::setPin(QString pin) {
    const QString prefix = QStringLiteral("Lỗi đặt mật khẩu: ");
    const QString fallback = QStringLiteral("Đã lưu PIN");
    // Through the cloud the PIN goes to a dedicated endpoint rather than through the relay, and
    // its reply is read the same way as the LAN one.
    if (m_viaCloud) {
        OrderedJson body = OrderedJson::object();
        body.insert(QStringLiteral("parentId"), m_parentId.value_or(QString()));
        body.insert(QStringLiteral("parentToken"), m_parentToken.value_or(QString()));
        body.insert(QStringLiteral("childId"), m_childId.value_or(QString()));
        body.insert(QStringLiteral("pin"), pin);
        const CloudResult r = co_await m_cloudApi->post(QStringLiteral("/parent/set-pin"), std::move(body));
        co_return messageWithDefault(fromCloud(r), prefix, fallback);
    }
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("pin"), pin);
    // On the LAN the PIN goes to the child's security path with the usual token header.
    const Reply r = co_await _send(kPost, QStringLiteral("/security/pin"), std::move(body));
    co_return messageWithDefault(r, prefix, fallback);
}

QCoro::Task<ApiResponse<QString>> ParentClient::lockParentOnlineMode() {
    const Reply r = co_await _send(kPost, QStringLiteral("/online/parent-lock"), OrderedJson::object());
    co_return messageWithDefault(r, QStringLiteral("Lỗi khóa Online: "), QStringLiteral("OK"));
}

QCoro::Task<QJsonObject> ParentClient::requestLanLink(QString host, QString parentDeviceId, int port,
                                                      Limits limits) {
    // A session local to this call is used, so the handshake needs no client and no stored secret.
    HttpSession http(HttpSession::Proxy::none);
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("parentDeviceId"), parentDeviceId);
    // The label sent is fixed for every call.
    body.insert(QStringLiteral("parentLabel"), QStringLiteral("Windows"));
    HttpSession::Headers headers;
    headers.append({QByteArrayLiteral("Content-Type"), kJsonContentType});
    const QUrl url(lanUrl(host, port, QStringLiteral("/lan/request-link")));
    const HttpOutcome out =
        co_await http.send(kPost, url, headers, body.toJson(), {limits.connectMs, limits.headMs});
    // Whatever object the child answers is returned unread; interpreting it is left to the caller.
    co_return handshakeObject(out);
}

QCoro::Task<ParentClient::LanLinkStatus> ParentClient::getLanLinkStatus(QString host, QString parentDeviceId,
                                                                        int port, Limits limits) {
    HttpSession http(HttpSession::Proxy::none);
    // The device id is percent-encoded so that characters such as '&' or '=' cannot break the
    // query.
    const QUrl url(lanUrl(host, port,
                          QStringLiteral("/lan/link-status?parentDeviceId=") +
                              QString::fromLatin1(QUrl::toPercentEncoding(parentDeviceId))));
    const HttpOutcome out =
        co_await http.send(kGet, url, {}, std::nullopt, {limits.connectMs, limits.headMs});
    const QJsonObject o = handshakeObject(out);
    LanLinkStatus result;
    // Wrong types throw. A missing status becomes "unknown", and a missing lanSecret stays
    // nullopt.
    try {
        result.lanSecret = Json::optString(o, QStringLiteral("lanSecret"));
        result.status = Json::optString(o, QStringLiteral("status")).value_or(QStringLiteral("unknown"));
    } catch (const Json::FormatError& e) {
        // Rethrown as a handshake error so callers handle a single exception type for both
        // requests.
        throw LanHandshakeError(formatFailure(e.message));
    }
    co_return result;
}
