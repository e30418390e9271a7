#pragma once

#include <QString>

// The preparations every start makes before the role decides what runs.
namespace Startup {

// "v" + version + " (build " + build number + ")", shown on the role chooser and the home screen; empty
// until _loadAppVersion has run.
QString versionText();
// Reads the executable's version; a version that cannot be read shows as 0.0.0, build 0.
void _loadAppVersion();

// Copies the files an older build kept in %APPDATA%\com.morvantel\morvantel_win into the current data folder,
// once: a marker file remembers that it was done. Sub-folders are not copied. Errors are swallowed.
void _migrateLegacyAppData();

// Puts back the settings a deleted settings file lost (role, PIN hash, rule, child name, guard flag) from
// the machine-wide mirror, without replacing any value still present. Returns how many were written; a
// failure is logged and ends the restore.
int _restoreFromSecureBackup();

} // namespace Startup
