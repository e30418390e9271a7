#pragma once

#include "ordered_json.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// One site the parent allows in the browsers while the child PC is locked.
struct BrowserSite {
    QString title;
    QString url;

    // Never fails on an object: the url is trimmed, and a missing or blank title falls back to the url. The
    // optional is there so that every record reads the same way.
    static std::optional<BrowserSite> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toJson() const;

    // The bare host that identifies the site in the allow lists: "https://www.YouTube.com/kids" and
    // "youtube.com" both give "youtube.com"; other sub-domains are kept.
    QString host() const;

    bool operator==(const BrowserSite&) const = default;
};
