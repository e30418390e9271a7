#pragma once

#include "browser_policy.h"

#include <QString>
#include <QStringList>

// The .reg documents that put the browsers' enterprise URL policies in place or take them away. Each key is
// deleted before it is written, so a new list fully replaces the old one. The texts use CR LF after the two
// header lines and LF everywhere else; they are plain text here, the importer encodes them.
namespace BrowserPolicyReg {

inline constexpr auto kChromeKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Google\\Chrome";
inline constexpr auto kEdgeKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Edge";
inline constexpr auto kFirefoxFilterKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Mozilla\\Firefox\\WebsiteFilter";

// The hosts to allow for a policy: none when it is disabled; otherwise every site's host in order, without
// empty ones, repeats, or hosts that cannot be written into a .reg value (control characters).
QStringList allowedHosts(const BrowserPolicy& policy);

// Removes the Chrome and Edge block and allow lists and the Firefox website filter.
QString removalText();

// Blocks everything in Chrome, Edge and Firefox except the given hosts and their sub-domains. Hosts that
// cannot be written into a .reg value are left out (and not counted); quotes and backslashes are escaped.
QString allowText(const QStringList& hosts);

} // namespace BrowserPolicyReg
