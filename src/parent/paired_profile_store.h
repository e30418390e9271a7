#pragma once

#include "paired_profile.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

class SettingsStore;

// The child PCs this parent console is linked with, kept as one JSON array under "morvantel_paired_profiles".
// Nothing is cached: every operation starts from the stored list. The LAN secrets inside are sealed with
// SecretBox before they are stored; the profiles handed out carry them opened.
//
// Writing operations answer false when the settings file could not be written.
class PairedProfileStore final {
public:
    explicit PairedProfileStore(SettingsStore& settings) : m_settings(&settings) {}
    static QCoro::Task<PairedProfileStore> create();
    static QCoro::Task<PairedProfileStore> create(SettingsStore& settings);

    static QString profilesKey();
    // Names the last connected child; removed by profile deletion when it names the deleted child.
    static QString lastConnectedChildIdKey();
    // Where an unreadable stored list is kept before anything replaces it.
    static QString unreadableBackupKey();

    // The stored list; empty when missing, empty or unreadable (a single unreadable entry spoils the list).
    QList<PairedProfile> loadAll() const;
    QCoro::Task<bool> saveAll(const QList<PairedProfile>& profiles);
    // Replaces the first entry with the same childId in place, or appends.
    QCoro::Task<bool> upsert(const PairedProfile& profile);
    // Removes every entry with that childId; always writes.
    QCoro::Task<bool> remove(const QString& childId);
    // Removes the cloud entries stored with the (trimmed) six-character code; any other code writes nothing.
    QCoro::Task<bool> removeCloudByPairingCode(const QString& code);
    // Drops an older cloud entry of the same pairing code first, even under another childId, then upserts.
    QCoro::Task<bool> upsertCloudByPairingCode(const PairedProfile& profile);
    // Keeps every non-cloud entry and the cloud entries whose childId is in the set; writes only on a change.
    QCoro::Task<bool> pruneCloudNotIn(const QSet<QString>& childIds);
    // Folds the first "lan" entry of a pairing code into the first "cloud" entry of that code; writes only
    // when something was merged.
    QCoro::Task<bool> dedupeByPairingCode();

private:
    bool write(const QList<PairedProfile>& profiles) const;
    void keepUnreadable(const QString& text) const;

    SettingsStore* m_settings;
};
