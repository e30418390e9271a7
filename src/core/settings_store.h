#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The per-user key-value store every persistence class sits on: the file settings.json in the data folder,
// holding texts, integers, booleans and lists of texts. The file is rewritten atomically on every change, so
// a killed process never leaves a torn file; a damaged file is moved aside and reads as empty.
//
// Reads come from memory; reload() re-reads the file so that what another process wrote becomes visible.
// Several processes may write: the last writer wins, exactly like the stores built on top expect.
class SettingsStore final {
public:
    explicit SettingsStore(QString filePath);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The store of the current data folder (AppPaths::dataDir()); re-opened when that folder changes.
    static SettingsStore& shared();

    QString filePath() const { return m_path; }

    // A value of another type than asked for reads as absent.
    std::optional<QString> getString(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    bool containsKey(const QString& key) const;
    QStringList keys() const;

    // Each write persists at once; false when the file could not be written (the value is kept in memory).
    bool setString(const QString& key, const QString& value);
    bool setInt(const QString& key, qint64 value);
    bool setBool(const QString& key, bool value);
    bool setStringList(const QString& key, const QStringList& value);
    bool remove(const QString& key);
    bool clear();

    // Re-reads the file. A missing file reads as empty; a damaged one is moved aside. Returns false only when
    // the file exists but cannot be opened.
    bool reload();
    int reloadCount() const { return m_reloadCount; }

    // Book-keeping of PrefsReload: when the last reload through it started (ms since epoch), or -1.
    qint64 lastMaybeReloadMs = -1;

private:
    bool set(const QString& key, const QJsonValue& value);
    bool persist();

    QString m_path;
    QJsonObject m_values;
    int m_reloadCount = 0;
};
