/*
 * Serves the child's HTTP API. It checks each request's token and sender, finds its handler in a
 * router that the linking and API route objects filled at construction, and turns any exception
 * into a logged 500 reply. start() binds and then resolves the LAN address; the routes reach the
 * services, body parsing and reply helpers through this object.
 */
#include "child_server.h"

#include "child_api_routes.h"
#include "config.h"
#include "device_identity_store.h"
#include "device_status.h"
#include "http_server.h"
#include "json_read.h"
#include "lan_network.h"
#include "lan_trust_store.h"
#include "linking_routes.h"
#include "log.h"
#include "ordered_json.h"

#include <QJsonDocument>
#include <QPointer>
#include <QStringDecoder>
#include <stdexcept>

namespace {
const QString kClass = QStringLiteral("ChildServer");

// Compares without stopping at the first differing byte, so response timing tells nothing about a secret.
bool sameToken(const QByteArray& a, const QByteArray& b) {
    if (a.isEmpty() || a.size() != b.size())
        return false; // the lengths (32 and 16 characters) are no secret
    // OR-ing the XOR of every byte pair leaves diff nonzero if any byte differs. For example,
    // tokens that differ only in their last byte still run the whole loop.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}
} // namespace

ChildServer::ChildServer(Services services, QObject* parent)
    : ChildServer(std::move(services), Options{}, parent) {}

ChildServer::ChildServer(Services services, Options options, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_options(std::move(options)) {
    // The HttpServer is parented to this object, so Qt deletes it together with the server; every
    // request goes to _handleRequest.
    m_server = new HttpServer([this](HttpRequest request) { return _handleRequest(std::move(request)); },
                              m_options.limits, this);
    connect(m_server, &HttpServer::serverError, this, &ChildServer::_onServerError);
    // Both route sets go into the same router, so their keys must not collide.
    m_linking = std::make_unique<LinkingRoutes>(*this);
    m_linking->registerRoutes(m_router);
    m_api = std::make_unique<ChildApiRoutes>(*this);
    m_api->registerRoutes(m_router);
}

ChildServer::~ChildServer() = default;

quint16 ChildServer::port() const {
    // Before listening, this reports the configured port; with port 0 it returns 0 until listen()
    // picks a real one.
    return m_server->isListening() ? m_server->serverPort() : m_options.port;
}

// Results are returned as copies: QCoro 0.8 moves from an lvalue given to co_return, which would empty the
// member itself.
QCoro::Task<QString> ChildServer::start() {
    // A second start binds nothing. It resolves the address again only when the first start has
    // not stored one yet.
    if (m_running) {
        if (m_lanIp.isEmpty())
            co_return co_await _getLocalIp();
        co_return QString(m_lanIp);
    }
    if (!m_server->listen(m_options.bindAddress, m_options.port)) {
        m_lastError = m_server->errorString();
        Log::write(kClass, QStringLiteral("Không mở được cổng ") + QString::number(m_options.port) +
                               QStringLiteral(": ") + m_lastError);
        co_return QString();
    }
    m_running = true;
    // Taken before the await, because the object may be destroyed while the address is being
    // looked up.
    QPointer<ChildServer> self(this);
    const QString ip = co_await _getLocalIp();
    // If the server is gone, the address is returned without touching any member.
    if (!self)
        co_return ip;
    m_lanIp = ip;
    Log::write(kClass, QStringLiteral("Đang lắng nghe tại http://") + m_lanIp + QLatin1Char(':') +
                           QString::number(m_server->serverPort()));
    co_return QString(m_lanIp);
}

QCoro::Task<void> ChildServer::stop() {
    m_server->close();
    m_running = false;
    Log::write(kClass, QStringLiteral("Đã dừng."));
    co_return;
}

void ChildServer::_onServerError(const QString& error) {
    Log::write(kClass, QStringLiteral("Lỗi server: ") + error);
}

QCoro::Task<QString> ChildServer::_getLocalIp() {
    const auto ip = co_await LanNetwork::bestLocalIpv4();
    co_return ip.value_or(QStringLiteral("127.0.0.1"));
}

std::optional<QString> ChildServer::_clientIp(const HttpRequest& request) {
    const QString ip = request.peerIp();
    if (ip.isEmpty())
        return std::nullopt;
    return ip;
}

QJsonObject ChildServer::_parseBody(const HttpRequest& request) {
    if (request.body.isEmpty())
        return {};
    // The decode pass only validates the bytes; its output is discarded and only the error flag is
    // used, so malformed UTF-8 is rejected before JSON parsing.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(request.body);
    if (decoder.hasError())
        throw std::runtime_error("Nội dung yêu cầu không phải UTF-8 hợp lệ.");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error((QStringLiteral("JSON không hợp lệ: ") + error.errorString()).toStdString());
    if (!doc.isObject())
        throw std::runtime_error("Nội dung yêu cầu phải là một đối tượng JSON.");
    return doc.object();
}

// Loopback or missing addresses are useless to other machines, so a generic label is shown
// instead.
QString ChildServer::_displayLanIp() const {
    if (m_lanIp.isEmpty() || m_lanIp == QLatin1String("127.0.0.1") ||
        m_lanIp.contains(QLatin1String("localhost"), Qt::CaseInsensitive))
        return QStringLiteral("Wi\u2011Fi");
    return m_lanIp;
}

HttpReply ChildServer::_respond(int status, const OrderedJson& map) {
    return {status, map.toJson()};
}

HttpReply ChildServer::_error(int status, const QString& message) {
    return _respond(status, OrderedJson::object({{QStringLiteral("error"), message}}));
}

// A prefix match lets "/lan/link-status" pass with any suffix, such as a query or a sub-path,
// while the other two public paths must match exactly.
bool ChildServer::_isPublicPath(const QString& path) {
    return path == QLatin1String("/ping") || path == QLatin1String("/lan/request-link") ||
           path.startsWith(QLatin1String("/lan/link-status"));
}

QCoro::Task<bool> ChildServer::_isAuthenticated(const HttpRequest& request) const {
    const auto token = request.header("X-Morvantel-Token");
    if (!token)
        co_return false;
    // An empty stored secret never matches, because sameToken rejects an empty token and tokens of
    // different lengths.
    const DeviceIdentityStore identity = co_await DeviceIdentityStore::create();
    // Both comparisons always run, so the time taken does not tell which one matched.
    const bool lanSecret = sameToken(*token, identity.lanSecret().toUtf8());
    const bool fallback = sameToken(*token, Config::fallbackLanToken().toUtf8());
    if (!lanSecret && !fallback)
        co_return false;
    const auto ip = _clientIp(request);
    if (!ip)
        co_return false;
    // Any 127.x sender, such as the relay executor on this PC, is accepted without the approval
    // list.
    if (*ip == QLatin1String("127.0.0.1") || ip->startsWith(QLatin1String("127.")))
        co_return true;
    // Every other address must be on the list approved at this PC.
    const LanTrustStore trust = co_await LanTrustStore::create();
    co_return co_await trust.isApproved(*ip);
}

QCoro::Task<DeviceStatus> ChildServer::_buildDeviceStatus(bool lite) {
    co_return co_await m_api->status()._buildDeviceStatus(lite);
}

// Without a provider, the fixed default name is used.
QString ChildServer::_childName() const {
    return m_services.childNameProvider ? m_services.childNameProvider() : QStringLiteral("Bé");
}

void ChildServer::_emitEvent(const QString& event, const QVariant& payload) const {
    if (!m_services.onEvent)
        return;
    // A throwing listener is only logged, so the route that emitted the event still answers
    // normally.
    try {
        m_services.onEvent(event, payload);
    } catch (const std::exception& e) {
        Log::write(kClass, QStringLiteral("Lỗi xử lý sự kiện ") + event + QStringLiteral(": ") +
                               QString::fromUtf8(e.what()));
    } catch (...) {
        Log::write(kClass, QStringLiteral("Lỗi xử lý sự kiện ") + event);
    }
}

QCoro::Task<HttpReply> ChildServer::_handleRequest(HttpRequest request) {
    // Guards every member access after the authentication await, since a role switch may delete
    // the server mid-request.
    QPointer<ChildServer> self(this);
    const QString method = QString::fromLatin1(request.method);
    const QString path = request.path;
    QString error;
    try {
        if (!_isPublicPath(path)) {
            const bool authenticated = co_await _isAuthenticated(request);
            // The server went away during authentication, so the route is answered 503 without
            // touching the router.
            if (!self)
                co_return _error(503, QStringLiteral("Máy chủ đã dừng."));
            if (!authenticated)
                co_return _error(401,
                                 QStringLiteral("Unauthorized. Cần đồng ý liên kết trên máy trẻ trước."));
        }
        const Router::Handler* route = m_router.find(Router::routeKey(request));
        if (!route)
            co_return _error(404, QStringLiteral("Endpoint không tồn tại: ") + path);
        const Router::Handler handler = *route; // the router may change while the route waits
        co_return co_await handler(request);
    } catch (const Json::FormatError& e) {
        error = e.message;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("lỗi không xác định");
    }
    // Every failure path ends here: it is logged with method and path, then answered 500 with the
    // error text.
    Log::write(kClass, QStringLiteral("Lỗi xử lý ") + method + QLatin1Char(' ') + path +
                           QStringLiteral(": ") + error);
    co_return _error(500, QStringLiteral("Lỗi server nội bộ: ") + error);
}
