/*
 * Resolves the folder for the user's data with a fixed precedence. A path set in-process, from
 * setDataDir or the --data-dir option, wins over the QUENDORAL_DATA_DIR variable, and that
 * variable wins over the per-platform default. The override lives in a file-local string and
 * dataDir reads it on every call, so a path already resolved by a caller keeps the old folder
 * after a change.
 */
#include "app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace {
// An empty value means no override. setDataDir maps an empty argument back to this state.
QString g_override;
}

QString AppPaths::defaultDataDir() {
#ifdef Q_OS_WIN
    // On Windows an unset APPDATA falls through to the XDG rule below, which ends under the home
    // folder's .local/share.
    const QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty())
        return QDir::fromNativeSeparators(appData) + QStringLiteral("/Quendoral/Quendoral");
#endif
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Quendoral/Quendoral");
}

QString AppPaths::dataDir() {
    if (!g_override.isEmpty())
        return g_override;
    const QString env = qEnvironmentVariable("QUENDORAL_DATA_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    return defaultDataDir();
}

void AppPaths::setDataDir(const QString& dir) { g_override = dir.isEmpty() ? QString() : QDir::cleanPath(dir); }

bool AppPaths::applyDataDirOption(QStringList& args) {
    // Only the first occurrence of the option is taken; any later --data-dir stays in args.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--data-dir")) {
            if (i + 1 >= args.size())
                return false;
            // The value is made absolute against the current working directory at parse time, so a
            // relative value such as "data" is fixed to one place.
            setDataDir(QDir(args.at(i + 1)).absolutePath());
            // Removes the option and its value together, so [app, --data-dir, x, -v] becomes [app,
            // -v].
            args.remove(i, 2);
            return true;
        }
        if (a.startsWith(QLatin1String("--data-dir="))) {
            // 11 is the length of "--data-dir=", so "--data-dir=/tmp/q" yields "/tmp/q".
            const QString v = a.mid(11);
            if (v.isEmpty())
                return false;
            setDataDir(QDir(v).absolutePath());
            args.remove(i);
            return true;
        }
    }
    // Finding no option at all is not an error.
    return true;
}

QString AppPaths::dataFile(const QString& name) {
    const QString dir = dataDir();
    // The folder is created on every call, even when the caller only wants to read the file.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}
