#pragma once

#include "http_request.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <functional>

// Route keys ("POST /lock": the upper-case method, one space, the path without the query) to handlers.
// Keys match exactly; the query never takes part. Handlers are grouped one class per API area, each adding
// its own keys.
class Router final {
public:
    // The request stays alive until the returned task has finished.
    using Handler = std::function<QCoro::Task<HttpReply>(const HttpRequest&)>;

    static QString routeKey(const HttpRequest& request);

    // A later handler for the same key replaces the earlier one.
    void add(const QString& key, Handler handler);
    // nullptr when no route has this key.
    const Handler* find(const QString& key) const;
    bool contains(const QString& key) const { return m_routes.contains(key); }
    QStringList keys() const { return m_routes.keys(); }

private:
    QHash<QString, Handler> m_routes;
};
