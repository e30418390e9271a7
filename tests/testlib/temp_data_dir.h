#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class SettingsStore;

// A fresh, empty data folder for one test: the process's data folder points there while it lives, and so
// does the machine-wide settings mirror (QUENDORAL_MIRROR_FILE), so that no test reads or writes the real
// one.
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
    QByteArray m_previousMirror;
    bool m_hadMirror = false;
};
