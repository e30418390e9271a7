/*
 * Points the data folder and the mirror variable at a fresh temporary directory for one object's
 * lifetime, and on destruction restores the earlier mirror value or its absence.
 */
#include "temp_data_dir.h"

#include "app_paths.h"
#include "settings_store.h"

namespace {
const char* const kMirrorVariable = "QUENDORAL_MIRROR_FILE";
}

TempDataDir::TempDataDir() {
    AppPaths::setDataDir(m_dir.path());
    m_hadMirror = qEnvironmentVariableIsSet(kMirrorVariable);
    m_previousMirror = qgetenv(kMirrorVariable);
    qputenv(kMirrorVariable, m_dir.filePath(QStringLiteral("mirror.json")).toLocal8Bit());
}

TempDataDir::~TempDataDir() {
    AppPaths::setDataDir(QString());
    if (m_hadMirror)
        qputenv(kMirrorVariable, m_previousMirror);
    else
        qunsetenv(kMirrorVariable);
}

SettingsStore& TempDataDir::settings() const {
    return SettingsStore::shared();
}
