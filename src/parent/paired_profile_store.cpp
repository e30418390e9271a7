/*
 * Stores the linked child profiles as one JSON array in the settings, rereading and rewriting the
 * whole list on every change. loadAll parses the list and opens sealed LAN secrets; write seals
 * them again before storing. An unreadable list is copied to a backup key before anything can
 * overwrite it. The mutating calls all follow the same pattern: load the list, change it in
 * memory, write it back once. The cloud-specific calls key entries on a six-character pairing
 * code.
 */
#include "paired_profile_store.h"

#include "log.h"
#include "prefs_reload.h"
#include "secret_box.h"
#include "settings_store.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString kClass = QStringLiteral("PairedProfileStore");
const QString kCloud = QStringLiteral("cloud");
const QString kLan = QStringLiteral("lan");

// The code an entry takes part in grouping and matching with, or an empty text.
QString sixCharacterCode(const std::optional<QString>& code) {
    if (!code)
        return QString();
    const QString trimmed = code->trimmed();
    // Codes of any other length after trimming take no part in grouping; for example, " 12345 "
    // yields empty.
    return trimmed.size() == 6 ? trimmed : QString();
}
} // namespace

QCoro::Task<PairedProfileStore> PairedProfileStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<PairedProfileStore> PairedProfileStore::create(SettingsStore& settings) {
    // The settings are passed through PrefsReload::maybe before the store is built on them.
    co_await PrefsReload::maybe(settings);
    co_return PairedProfileStore(settings);
}

QString PairedProfileStore::profilesKey() {
    return QStringLiteral("morvantel_paired_profiles");
}

QString PairedProfileStore::lastConnectedChildIdKey() {
    return QStringLiteral("morvantel_last_connected_child_id");
}

QList<PairedProfile> PairedProfileStore::loadAll() const {
    // A missing key and an empty value both give an empty list, without the unreadable-backup
    // path.
    const QString text = m_settings->getString(profilesKey()).value_or(QString());
    if (text.isEmpty())
        return {};
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // A parse error or a top-level value that is not an array drops the whole list. The raw text
    // is kept aside first.
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        keepUnreadable(text);
        return {};
    }

    QList<PairedProfile> out;
    // At least one secret stored in the clear triggers a single rewrite after the loop, which
    // seals every secret.
    bool clearSecretFound = false;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) {
            keepUnreadable(text);
            return {};
        }
        auto profile = PairedProfile::fromJson(v.toObject());
        if (!profile) {
            keepUnreadable(text);
            return {};
        }
        // Only values that look protected are opened; any other stored value is kept as it is for
        // this load.
        if (const auto stored = profile->lanSecret()) {
            if (SecretBox::looksProtected(*stored)) {
                profile = profile->withLanSecret(SecretBox::unprotect(*stored));
            } else {
                // Left in the clear by an older build: used as it is, sealed again below.
                clearSecretFound = true;
            }
        }
        out.append(*profile);
    }
    if (clearSecretFound) {
        // If this write fails, the list is still returned with the clear secrets in use, and the
        // next load tries the rewrite again.
        if (write(out))
            Log::write(kClass, QStringLiteral("Đã chuyển mã LAN của hồ sơ đã lưu sang dạng được bảo vệ"));
    }
    return out;
}

// The next save replaces an unreadable list, so the old text is kept aside first: a parent must not lose
// every linked child to one damaged entry.
void PairedProfileStore::keepUnreadable(const QString& text) const {
    // Skips the write when the backup already holds this exact text, so repeated loads of the same
    // broken list do not rewrite it each time.
    if (m_settings->getString(unreadableBackupKey()) == text)
        return;
    m_settings->setString(unreadableBackupKey(), text);
    Log::write(kClass, QStringLiteral("Danh sách hồ sơ không đọc được, đã giữ bản gốc trong ") +
                           unreadableBackupKey());
}

QString PairedProfileStore::unreadableBackupKey() {
    return QStringLiteral("morvantel_paired_profiles_unreadable");
}

bool PairedProfileStore::write(const QList<PairedProfile>& profiles) const {
    OrderedJson::Array arr;
    arr.reserve(static_cast<size_t>(profiles.size()));
    for (const PairedProfile& p : profiles) {
        std::optional<QString> sealed;
        if (const auto secret = p.lanSecret()) {
            sealed = SecretBox::protect(*secret);
            // An empty result from protect is treated as a sealing failure.
            if (sealed->isEmpty()) {
                // A secret that cannot be sealed is not kept; the parent links that child again instead.
                Log::write(kClass, QStringLiteral("Không bảo vệ được mã LAN của ") + p.childId() +
                                       QStringLiteral(", mã không được lưu"));
                sealed.reset();
            }
        }
        // Every entry is stored with its secret sealed or absent, so no LAN secret is written in
        // the clear.
        arr.push_back(p.withLanSecret(sealed).toJson());
    }
    if (!m_settings->setString(profilesKey(), QString::fromUtf8(OrderedJson(std::move(arr)).toJson()))) {
        Log::write(kClass, QStringLiteral("Không ghi được danh sách hồ sơ"));
        return false;
    }
    return true;
}

QCoro::Task<bool> PairedProfileStore::saveAll(const QList<PairedProfile>& profiles) {
    co_return write(profiles);
}

QCoro::Task<bool> PairedProfileStore::upsert(const PairedProfile& profile) {
    // A list that could not be read comes back empty, so the write below would replace it with
    // only this profile. The old text was already copied to the backup key by loadAll.
    QList<PairedProfile> list = loadAll();
    bool replaced = false;
    for (PairedProfile& p : list) {
        if (p.childId() == profile.childId()) {
            p = profile;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        list.append(profile);
    co_return write(list);
}

QCoro::Task<bool> PairedProfileStore::remove(const QString& childId) {
    QList<PairedProfile> list = loadAll();
    // Unlike upsert, this removes every entry with the childId, not just the first.
    list.removeIf([&childId](const PairedProfile& p) { return p.childId() == childId; });
    co_return write(list);
}

QCoro::Task<bool> PairedProfileStore::removeCloudByPairingCode(const QString& code) {
    const QString trimmed = code.trimmed();
    // Returns true without loading or writing, so an invalid code counts as success.
    if (trimmed.size() != 6)
        co_return true;
    QList<PairedProfile> list = loadAll();
    list.removeIf([&trimmed](const PairedProfile& p) {
        // The stored code is compared as stored, against the trimmed argument.
        return p.connectionMode() == kCloud && p.pairingCode() == trimmed;
    });
    co_return write(list);
}

QCoro::Task<bool> PairedProfileStore::upsertCloudByPairingCode(const PairedProfile& profile) {
    // The length is checked on the code as stored; removeCloudByPairingCode trims again before
    // matching.
    if (const auto code = profile.pairingCode(); code && code->size() == 6) {
        if (!co_await removeCloudByPairingCode(*code))
            co_return false;
    }
    co_return co_await upsert(profile);
}

QCoro::Task<bool> PairedProfileStore::pruneCloudNotIn(const QSet<QString>& childIds) {
    QList<PairedProfile> list = loadAll();
    // No write is made when nothing was removed, which avoids rewriting an unchanged list.
    const qsizetype removed = list.removeIf([&childIds](const PairedProfile& p) {
        return p.connectionMode() == kCloud && !childIds.contains(p.childId());
    });
    if (removed == 0)
        co_return true;
    co_return write(list);
}

// Entries whose codes have the wrong length are never grouped. Groups are visited in order of the
// first appearance of their code, so the merge result does not depend on hash order.
QCoro::Task<bool> PairedProfileStore::dedupeByPairingCode() {
    QList<PairedProfile> list = loadAll();

    QStringList codesInOrder;
    QHash<QString, QList<qsizetype>> groups;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString code = sixCharacterCode(list.at(i).pairingCode());
        if (code.isEmpty())
            continue;
        if (!groups.contains(code))
            codesInOrder.append(code);
        groups[code].append(i);
    }

    // Indexes stay valid while merging, because entries are marked here and removed only after
    // every group is done.
    QList<bool> drop(list.size(), false);
    bool merged = false;
    for (const QString& code : codesInOrder) {
        const QList<qsizetype>& members = groups.value(code);
        if (members.size() < 2)
            continue;
        qsizetype cloud = -1;
        qsizetype lan = -1;
        // Only the first cloud entry and the first lan entry of a group take part; any further
        // entries with the same code are left unchanged.
        for (const qsizetype i : members) {
            if (cloud < 0 && list.at(i).connectionMode() == kCloud)
                cloud = i;
            if (lan < 0 && list.at(i).connectionMode() == kLan)
                lan = i;
        }
        // A group needs both modes; two cloud entries, or two lan entries, stay as they are.
        if (cloud < 0 || lan < 0)
            continue;
        const PairedProfile c = list.at(cloud);
        const PairedProfile l = list.at(lan);
        list[cloud] = c.withLastLanIp(c.lastLanIp() ? c.lastLanIp() : l.lastLanIp())
                          .withLastLanPort(l.lastLanPort())
                          .withLanSecret(c.lanSecret() ? c.lanSecret() : l.lanSecret());
        drop[lan] = true;
        merged = true;
    }
    // With no merge the list is not rewritten and the answer is true.
    if (!merged)
        co_return true;

    QList<PairedProfile> kept;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!drop.at(i))
            kept.append(list.at(i));
    }
    co_return write(kept);
}
