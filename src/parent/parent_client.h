#pragma once

#include "api_response.h"
#include "browser_policy.h"
#include "cloud_api.h"
#include "detailed_apps_result.h"
#include "device_status.h"
#include "homework.h"
#include "http_session.h"
#include "lan_handshake_error.h"
#include "learn_config.h"
#include "ordered_json.h"
#include "time_limit_rule.h"
#include "usage_report.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

// Time limits of a LAN request: to connect, then to the reply head.
struct LanClientLimits {
    int connectMs = 5000;
    int headMs = 5000;
};

// The parent console's client of one child PC's API, over the home network (plain HTTP to the child's
// server, authenticated by "X-Morvantel-Token") or through the cloud relay (each request wrapped in an
// envelope posted to "/parent/relay"). The transport is fixed when the client is made.
//
// Every operation answers an ApiResponse and never throws; only the two static link-handshake requests
// throw LanHandshakeError. Operations may overlap; nothing is kept between calls. A disposed client fails
// every call like a broken connection.
class ParentClient final {
public:
    using Limits = LanClientLimits;

    static std::unique_ptr<ParentClient> lan(const QString& host, int port,
                                             const std::optional<QString>& lanSecret, Limits limits = {});
    static std::unique_ptr<ParentClient> cloud(const QString& childId, const QString& parentId,
                                               const QString& parentToken, CloudApi::Limits limits = {});
    ~ParentClient();
    ParentClient(const ParentClient&) = delete;
    ParentClient& operator=(const ParentClient&) = delete;

    // Aborts the requests in flight (they fail) and makes every later call fail.
    void dispose();

    bool viaCloud() const { return m_viaCloud; }
    QString host() const { return m_host; }
    int port() const { return m_port; }
    std::optional<QString> childId() const { return m_childId; }

    QCoro::Task<ApiResponse<DeviceStatus>> getStatus();
    QCoro::Task<ApiResponse<TimeLimitRule>> getRules();
    QCoro::Task<ApiResponse<QString>> pushRules(TimeLimitRule rule);
    QCoro::Task<ApiResponse<DetailedAppsResult>> getDetailedApps();
    QCoro::Task<ApiResponse<QString>> blockApp(QString packageName);
    QCoro::Task<ApiResponse<QString>> unblockApp(QString packageName);
    QCoro::Task<ApiResponse<QString>> allowAppWhenLocked(QString packageName);
    QCoro::Task<ApiResponse<QString>> disallowAppWhenLocked(QString packageName);
    QCoro::Task<ApiResponse<UsageReport>> getUsageReport();
    QCoro::Task<ApiResponse<QString>> resetUsageToday();
    QCoro::Task<ApiResponse<BrowserPolicy>> getBrowserPolicy();
    // Succeeds when the child answers with a "message"; otherwise fails with the child's "error" as it is,
    // without the prefix.
    QCoro::Task<ApiResponse<bool>> pushBrowserPolicy(BrowserPolicy policy);
    QCoro::Task<ApiResponse<LearnConfig>> getLearnConfig();
    QCoro::Task<ApiResponse<bool>> pushLearnConfig(LearnConfig config);
    QCoro::Task<ApiResponse<Homework>> getHomework();
    QCoro::Task<ApiResponse<QString>> setHomework(QString content, int deadlineMinutes);
    QCoro::Task<ApiResponse<QString>> approveHomework();
    QCoro::Task<ApiResponse<QString>> clearHomework();
    QCoro::Task<ApiResponse<QString>> lockDevice();
    QCoro::Task<ApiResponse<QString>> unlockDevice(int extraMinutes = 0);
    QCoro::Task<ApiResponse<QString>> setChildName(QString name);
    // Over the LAN "POST /security/pin"; through the cloud straight to the service's "/parent/set-pin",
    // which hands the PIN to the child's next poll.
    QCoro::Task<ApiResponse<QString>> setPin(QString pin);
    QCoro::Task<ApiResponse<QString>> lockParentOnlineMode();

    // The link handshake, before the child has approved this parent: no token header, a fresh client per
    // request. Both answer whatever the status code and throw LanHandshakeError on any failure.
    struct LanLinkStatus {
        std::optional<QString> lanSecret;
        QString status;
    };
    static QCoro::Task<QJsonObject> requestLanLink(QString host, QString parentDeviceId, int port = 7291,
                                                   Limits limits = {});
    static QCoro::Task<LanLinkStatus> getLanLinkStatus(QString host, QString parentDeviceId, int port = 7291,
                                                       Limits limits = {});

    // A child's reply object, or the description of why there is none.
    struct Reply {
        std::optional<QJsonObject> object;
        QString failure;
    };

private:
    ParentClient() = default;

    QCoro::Task<Reply> _send(QByteArray method, QString path, std::optional<OrderedJson> body);
    // One of the four application-list changes: {"packageName"} posted to `path`, confirmed by a "message".
    QCoro::Task<ApiResponse<QString>> _appChange(QString path, QString packageName, QString prefix);

    QString m_host;
    int m_port = 7291;
    bool m_viaCloud = false;
    std::optional<QString> m_childId;
    std::optional<QString> m_parentId;
    std::optional<QString> m_parentToken;
    std::optional<QString> m_lanSecret;
    Limits m_limits;
    std::unique_ptr<HttpSession> m_http;  // LAN mode only
    std::unique_ptr<CloudApi> m_cloudApi; // cloud mode only
};
