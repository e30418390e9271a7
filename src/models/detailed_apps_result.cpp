/*
 * Reads the detailed-apps reply and keeps only its application list; type errors anywhere surface
 * as nullopt with the message.
 */
#include "detailed_apps_result.h"

#include "json_read.h"
#include "record_json.h"

std::optional<DetailedAppsResult> DetailedAppsResult::fromJson(const QJsonObject& json, QString* error) {
    // The three optional reads only check types: their results are discarded, and a wrong type
    // throws FormatError, which is caught below.
    try {
        (void)Json::optBool(json, QStringLiteral("deviceLocked"));
        (void)Json::optBool(json, QStringLiteral("useAllowedWhenLocked"));
        (void)Json::optInt(json, QStringLiteral("allowedAppCount"));
        return DetailedAppsResult(RecordJson::readList<InstalledApp>(json, QStringLiteral("apps")));
    } catch (const Json::FormatError& e) {
        if (error)
            *error = e.message;
        return std::nullopt;
    }
}
