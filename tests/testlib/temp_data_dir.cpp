#include "temp_data_dir.h"

#include "app_paths.h"
#include "settings_store.h"

TempDataDir::TempDataDir() { AppPaths::setDataDir(m_dir.path()); }

TempDataDir::~TempDataDir() { AppPaths::setDataDir(QString()); }

SettingsStore& TempDataDir::settings() const { return SettingsStore::shared(); }
