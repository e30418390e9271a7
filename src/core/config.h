#pragma once

#include <QString>

// Build-time settings, each with a built-in default chosen in CMake and overridable at run time by an
// environment variable:
//   fallback LAN token    QUENDORAL_FALLBACK_LAN_TOKEN  (16 characters; child and parent must agree)
//   cloud server address  QUENDORAL_CLOUD_URL           (https://…/relay; "YOUR_VPS_IP" means not configured)
//   content server origin QUENDORAL_CONTENT_ORIGIN      (scheme and host)
//   PIN hash salt         fixed at build time, never changed afterwards (stored hashes depend on it)
namespace Config {

QString fallbackLanToken();
QString builtInCloudUrl();
QString contentOrigin();
QString pinSalt();
QString version();     // "1.2.3"
int buildNumber();

} // namespace Config
