#pragma once

#include <QString>
#include <QStringList>

// Where this user's data lives. The default is the per-user application-data folder
// (%APPDATA%\Quendoral\Quendoral on Windows, $XDG_DATA_HOME/Quendoral/Quendoral elsewhere); the environment
// variable QUENDORAL_DATA_DIR or the command-line option --data-dir replace it.
namespace AppPaths {

QString defaultDataDir();
// The folder in force: the one set with setDataDir, else QUENDORAL_DATA_DIR, else the default.
QString dataDir();
void setDataDir(const QString& dir);
// Takes "--data-dir DIR" / "--data-dir=DIR" out of args when present and applies it. Returns false when the
// option has no value.
bool applyDataDirOption(QStringList& args);
// dataDir() + "/" + name, creating the folder when needed.
QString dataFile(const QString& name);

} // namespace AppPaths
