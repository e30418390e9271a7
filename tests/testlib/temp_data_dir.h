#pragma once

#include <QString>
#include <QTemporaryDir>

class SettingsStore;

// A fresh, empty data folder for one test: the process's data folder points there while it lives.
class TempDataDir final {
public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir&) = delete;
    TempDataDir& operator=(const TempDataDir&) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    SettingsStore& settings() const;

private:
    QTemporaryDir m_dir;
};
