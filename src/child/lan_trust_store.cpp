/*
 * Stores the trusted parent IPs and the requests awaiting confirmation in one JSON file with
 * "approved" and "pending" arrays, written through AtomicFile. Nothing is cached: every query
 * reads the whole file and every change rewrites it, so instances agree. create copies the older
 * settings keys into the file, but only while the file does not exist yet. Pending entries stay
 * raw JSON objects, so unknown keys survive a rewrite; they become LanPendingRequest values only
 * when listed.
 */
#include "lan_trust_store.h"

#include "app_paths.h"
#include "atomic_file.h"
#include "clock.h"
#include "log.h"
#include "ordered_json.h"
#include "settings_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString kClass = QStringLiteral("LanTrustStore");
const QString kFileName = QStringLiteral("morvantel_lan_trust.json");
const QString kLegacyApprovedKey = QStringLiteral("morvantel_lan_approved_ips");
const QString kLegacyPendingKey = QStringLiteral("morvantel_lan_pending_requests");
const QString kParentIp = QStringLiteral("parentIp");

// Entries are kept as they were read; ours come back in their own key order, anything else after it.
OrderedJson entryJson(const QJsonObject& entry) {
    static const QStringList order{QStringLiteral("parentDeviceId"), QStringLiteral("parentLabel"), kParentIp,
                                   QStringLiteral("requestedAt")};
    OrderedJson out = OrderedJson::object();
    for (const QString& key : order) {
        if (entry.contains(key))
            out.insert(key, OrderedJson::fromQt(entry.value(key)));
    }
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (!order.contains(it.key()))
            out.insert(it.key(), OrderedJson::fromQt(it.value()));
    }
    return out;
}

// A JSON array whose elements are all objects, or nullopt.
std::optional<QList<QJsonObject>> objectList(const QJsonArray& array) {
    // A single non-object element rejects the whole array, so a damaged list is treated as
    // unreadable rather than cut short.
    QList<QJsonObject> out;
    for (const QJsonValue& v : array) {
        if (!v.isObject())
            return std::nullopt;
        out.append(v.toObject());
    }
    return out;
}
} // namespace

QCoro::Task<LanTrustStore> LanTrustStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<LanTrustStore> LanTrustStore::create(SettingsStore& settings) {
    LanTrustStore store(settings);
    // Migration runs before the store is handed out, so the first read already sees the migrated
    // data.
    store.migrateLegacy();
    co_return store;
}

QString LanTrustStore::filePath() {
    return AppPaths::dataFile(kFileName);
}

LanTrustStore::Raw LanTrustStore::_readRaw() {
    const auto bytes = AtomicFile::read(filePath());
    // A missing, unreadable or blank file reads as two empty lists.
    if (!bytes || bytes->trimmed().isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    // Any structural problem makes the whole file read as empty, never partly. That covers bad
    // JSON, a non-object root, a non-array field, a non-string IP or a non-object entry. An absent
    // key only leaves its own list empty.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject root = doc.object();
    Raw raw;
    if (root.contains(QLatin1String("approved"))) {
        const QJsonValue approved = root.value(QLatin1String("approved"));
        if (!approved.isArray())
            return {};
        for (const QJsonValue& v : approved.toArray()) {
            if (!v.isString())
                return {};
            raw.approved.append(v.toString());
        }
    }
    if (root.contains(QLatin1String("pending"))) {
        const QJsonValue pending = root.value(QLatin1String("pending"));
        if (!pending.isArray())
            return {};
        auto entries = objectList(pending.toArray());
        if (!entries)
            return {};
        raw.pending = std::move(*entries);
    }
    return raw;
}

bool LanTrustStore::_writeRaw(const Raw& raw) {
    OrderedJson pending = OrderedJson::array();
    for (const QJsonObject& entry : raw.pending)
        pending.append(entryJson(entry));
    const OrderedJson root = OrderedJson::object({
        {QStringLiteral("approved"), OrderedJson(raw.approved)},
        {QStringLiteral("pending"), std::move(pending)},
    });
    if (AtomicFile::write(filePath(), root.toJson()))
        return true;
    Log::write(kClass, QStringLiteral("Không ghi được tệp tin cậy LAN: ") + filePath());
    return false;
}

void LanTrustStore::migrateLegacy() const {
    // Once the file exists, the legacy keys are never read again. They are not removed.
    if (QFile::exists(filePath()))
        return;
    Raw raw;
    raw.approved = m_settings->getStringList(kLegacyApprovedKey).value_or(QStringList());
    const QString pendingText = m_settings->getString(kLegacyPendingKey).value_or(QString());
    if (!pendingText.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(pendingText.toUtf8());
        if (doc.isArray())
            raw.pending = objectList(doc.array()).value_or(QList<QJsonObject>());
    }
    // With nothing to migrate, no file is written, so the legacy keys are checked again on the
    // next create.
    if (!raw.approved.isEmpty() || !raw.pending.isEmpty())
        _writeRaw(raw);
}

QCoro::Task<QStringList> LanTrustStore::approvedIps() const {
    co_return _readRaw().approved;
}

QCoro::Task<bool> LanTrustStore::isApproved(const QString& ip) const {
    // An empty IP is never approved, even when the list holds an empty string.
    if (ip.isEmpty())
        co_return false;
    co_return _readRaw().approved.contains(ip);
}

QCoro::Task<QList<LanPendingRequest>> LanTrustStore::pendingRequests() const {
    QList<LanPendingRequest> out;
    for (const QJsonObject& entry : _readRaw().pending)
        out.append(LanPendingRequest::fromJson(entry));
    co_return out;
}

QCoro::Task<std::optional<LanPendingRequest>> LanTrustStore::addPending(const QString& parentDeviceId,
                                                                        const QString& parentIp,
                                                                        const QString& parentLabel) {
    // An IP that is already trusted gets no request, and nothing is written.
    if (co_await isApproved(parentIp))
        co_return std::nullopt;
    Raw raw = _readRaw();
    QList<QJsonObject> pending;
    // An earlier request from the same IP is dropped, so the new entry replaces it at the end of
    // the list.
    for (const QJsonObject& entry : raw.pending) {
        if (entry.value(kParentIp) != QJsonValue(parentIp))
            pending.append(entry);
    }
    LanPendingRequest request;
    request.parentDeviceId = parentDeviceId;
    request.parentLabel = parentLabel;
    request.parentIp = parentIp;
    request.requestedAt = Clock::current().now();
    // The returned request is built from the same map that is written, so it matches what
    // pendingRequests later reads.
    const QJsonObject map = request.toJson().toQtObject();
    pending.append(map);
    raw.pending = std::move(pending);
    if (!_writeRaw(raw))
        co_return std::nullopt;
    co_return LanPendingRequest::fromJson(map);
}

QCoro::Task<bool> LanTrustStore::approve(const QString& parentIp) {
    Raw raw = _readRaw();
    // The IP is trusted even when it had no pending request. removeDuplicates also collapses
    // duplicates already in the file.
    if (!raw.approved.contains(parentIp))
        raw.approved.append(parentIp);
    raw.approved.removeDuplicates();
    QList<QJsonObject> pending;
    for (const QJsonObject& entry : raw.pending) {
        if (entry.value(kParentIp) != QJsonValue(parentIp))
            pending.append(entry);
    }
    raw.pending = std::move(pending);
    // false when the file could not be written, and in that case nothing changes on disk.
    co_return _writeRaw(raw);
}
