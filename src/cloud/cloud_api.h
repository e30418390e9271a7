#pragma once

#include "cloud_error.h"
#include "http_session.h"
#include "ordered_json.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

// The outcome of one call: the reply object, or why there is none.
struct CloudResult {
    std::optional<QJsonObject> value;
    std::optional<CloudError> error;

    bool ok() const { return value.has_value(); }
    static CloudResult success(QJsonObject o) { return CloudResult{std::move(o), std::nullopt}; }
    static CloudResult failure(CloudError e) { return CloudResult{std::nullopt, std::move(e)}; }
};

// JSON requests to the cloud relay service and the content server. Certificates are checked the standard
// way; nothing is retried, each caller decides what a failure means. Make one per task and dispose it when
// the task is done; several calls may run on one instance at once.
class CloudApi final {
public:
    struct Limits {
        int connectMs = 12000;
        int headMs = 15000;         // post, get, postAbsolute, getHealth
        int absoluteHeadMs = 12000; // getAbsolute
    };

    explicit CloudApi(Limits limits);
    CloudApi();
    ~CloudApi();
    CloudApi(const CloudApi&) = delete;
    CloudApi& operator=(const CloudApi&) = delete;

    using Query = QList<QPair<QString, QString>>;

    // POST to CloudConfig::apiBase() + path.
    QCoro::Task<CloudResult> post(QString path, OrderedJson body);
    // GET of CloudConfig::apiBase() + path with the query parameters.
    QCoro::Task<CloudResult> get(QString path, Query query = {});
    QCoro::Task<CloudResult> postAbsolute(QString url, OrderedJson body);
    // Lesson files: any reply that is not an object is "Phản hồi không hợp lệ"; an error status is only
    // "HTTP " + status, whatever the body says.
    QCoro::Task<CloudResult> getAbsolute(QString url);
    QCoro::Task<CloudResult> getHealth();

    // Aborts the calls in flight (they fail as closed) and refuses later ones.
    void dispose();
    bool isDisposed() const { return m_session->isClosed(); }

private:
    QCoro::Task<CloudResult> postTo(QUrl url, OrderedJson body);
    QCoro::Task<CloudResult> getFrom(QUrl url);

    Limits m_limits;
    std::unique_ptr<HttpSession> m_session;
};
