/*
 * Resolves build-time settings. Non-empty environment variables override the compiled defaults for
 * the cloud URL and the content origin. The LAN token override is accepted only when its length
 * matches. The salt and version come straight from build definitions.
 */
#include "config.h"

#ifndef QUENDORAL_FALLBACK_LAN_TOKEN_DEFAULT
#error "QUENDORAL_FALLBACK_LAN_TOKEN_DEFAULT must be set by the build"
#endif

namespace {
// The value is trimmed before the empty check, so a variable holding only whitespace counts as
// unset.
QString envOr(const char* name, const char* fallback) {
    const QString v = qEnvironmentVariable(name).trimmed();
    return v.isEmpty() ? QString::fromUtf8(fallback) : v;
}
} // namespace

QString Config::fallbackLanToken() {
    // Unlike envOr, this value is not trimmed, so surrounding spaces count toward the 16
    // characters.
    const QString v = qEnvironmentVariable("QUENDORAL_FALLBACK_LAN_TOKEN");
    // A token of another length would never match the other side's, so it is ignored.
    return v.size() == 16 ? v : QStringLiteral(QUENDORAL_FALLBACK_LAN_TOKEN_DEFAULT);
}

QString Config::builtInCloudUrl() { return envOr("QUENDORAL_CLOUD_URL", QUENDORAL_CLOUD_URL_DEFAULT); }

QString Config::contentOrigin() { return envOr("QUENDORAL_CONTENT_ORIGIN", QUENDORAL_CONTENT_ORIGIN_DEFAULT); }

QString Config::pinSalt() { return QStringLiteral(QUENDORAL_PIN_SALT); }

QString Config::version() { return QStringLiteral(QUENDORAL_VERSION); }

int Config::buildNumber() {
    bool ok = false;
    // A build number text that does not parse as an integer reads as 0.
    const int n = QStringLiteral(QUENDORAL_BUILD_NUMBER).toInt(&ok);
    return ok ? n : 0;
}
