#pragma once

#include "browser_site.h"
#include "ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <optional>

// The parent's web filter: while the child PC is locked, the main browsers may open only these sites.
struct BrowserPolicy {
    bool enabled = false;
    // Also keep browsers other than the main three from running.
    bool blockOtherBrowsers = false;
    QList<BrowserSite> sites; // in the parent's order

    // Only the JSON value true switches a flag on. A "sites" value that is not a list, or a site that is not
    // an object, makes the policy unreadable (nullopt, reason in *error); missing or null means no sites.
    static std::optional<BrowserPolicy> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toJson() const;

    bool operator==(const BrowserPolicy&) const = default;
};
