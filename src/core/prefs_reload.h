#pragma once

#include <QCoro/QCoroTask>

class SettingsStore;

// Folds the settings reloads of many stores opened close together into one read of the file.
namespace PrefsReload {

inline constexpr qint64 kMinIntervalMs = 1200;

// Reloads `store` unless a reload through here started less than 1200 ms ago (process clock). The reload
// itself is a synchronous read of a small file, so there is never a second caller waiting on one in flight.
QCoro::Task<void> maybe(SettingsStore& store);

} // namespace PrefsReload
