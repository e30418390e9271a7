/*
 * Keeps route handlers in a hash keyed by method and path text; find hands out a pointer into that
 * hash's stored handler.
 */
#include "router.h"

QString Router::routeKey(const HttpRequest& request) {
    return QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
}

void Router::add(const QString& key, Handler handler) {
    m_routes.insert(key, std::move(handler));
}

const Router::Handler* Router::find(const QString& key) const {
    const auto it = m_routes.constFind(key);
    return it == m_routes.constEnd() ? nullptr : &it.value();
}
