/*
 * Implements the per-user JSON key-value store. All values sit in one QJsonObject in memory, and
 * the typed getters read only from it, so a stored value of another type reads as absent. Every
 * setter, remove and clear changes that object first and then rewrites the whole file through
 * AtomicFile. reload() replaces the object from disk: a missing file reads as empty, and a damaged
 * one reads as empty after it is moved aside. shared() keeps one process-wide instance for the
 * current data folder and replaces it when that folder's path changes.
 */
#include "settings_store.h"

#include "app_paths.h"
#include "atomic_file.h"
#include "log.h"

#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <memory>

namespace {
const QString kClass = QStringLiteral("SettingsStore");
// Replacing this pointer destroys the previous store, so a reference kept from an earlier shared()
// call dangles once the data folder has changed.
std::unique_ptr<SettingsStore> g_shared;
} // namespace

// The file is read at once, which makes reloadCount() start at 1; a read failure leaves the values
// empty and is only logged.
SettingsStore::SettingsStore(QString filePath) : m_path(std::move(filePath)) { reload(); }

SettingsStore& SettingsStore::shared() {
    // The path is rebuilt on every call so that a change of AppPaths::dataDir() is noticed on the
    // next access.
    const QString path = AppPaths::dataDir() + QStringLiteral("/settings.json");
    if (!g_shared || g_shared->filePath() != path)
        g_shared = std::make_unique<SettingsStore>(path);
    return *g_shared;
}

std::optional<QString> SettingsStore::getString(const QString& key) const {
    const QJsonValue v = m_values.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> SettingsStore::getInt(const QString& key) const {
    const QJsonValue v = m_values.value(key);
    if (!v.isDouble())
        return std::nullopt;
    // JSON numbers are doubles; truncating and comparing back rejects fractions, e.g. 2.5 becomes
    // 2, and 2.0 != 2.5 gives nullopt.
    const double d = v.toDouble();
    const auto i = static_cast<qint64>(d);
    if (static_cast<double>(i) != d)
        return std::nullopt;
    return i;
}

std::optional<bool> SettingsStore::getBool(const QString& key) const {
    const QJsonValue v = m_values.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<QStringList> SettingsStore::getStringList(const QString& key) const {
    const QJsonValue v = m_values.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    // One element that is not a string makes the whole list absent, e.g. ["a", 1]; an empty array
    // gives an empty list.
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString())
            return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

bool SettingsStore::containsKey(const QString& key) const { return m_values.contains(key); }

QStringList SettingsStore::keys() const { return m_values.keys(); }

bool SettingsStore::setString(const QString& key, const QString& value) { return set(key, value); }

// Stored as a JSON double, so integers larger than 2^53 in magnitude do not keep their exact
// value.
bool SettingsStore::setInt(const QString& key, qint64 value) { return set(key, static_cast<double>(value)); }

bool SettingsStore::setBool(const QString& key, bool value) { return set(key, value); }

bool SettingsStore::setStringList(const QString& key, const QStringList& value) {
    return set(key, QJsonArray::fromStringList(value));
}

bool SettingsStore::remove(const QString& key) {
    // Removing a key that is not there writes nothing and reports success.
    if (!m_values.contains(key))
        return true;
    m_values.remove(key);
    return persist();
}

bool SettingsStore::clear() {
    m_values = QJsonObject();
    return persist();
}

bool SettingsStore::set(const QString& key, const QJsonValue& value) {
    // The value replaces any earlier one and stays in memory even when persist() then fails, so
    // memory and disk can differ until the next successful write.
    m_values.insert(key, value);
    return persist();
}

bool SettingsStore::persist() {
    // Each change serialises the entire object, so every write costs the whole file.
    const QByteArray data = QJsonDocument(m_values).toJson(QJsonDocument::Compact);
    if (AtomicFile::write(m_path, data))
        return true;
    Log::write(kClass, QStringLiteral("Không ghi được ") + m_path);
    return false;
}

bool SettingsStore::reload() {
    // Counts every attempt, including failed ones and the one made by the constructor.
    ++m_reloadCount;
    QFile f(m_path);
    if (!f.exists()) {
        m_values = QJsonObject();
        return true;
    }
    const auto data = AtomicFile::read(m_path);
    // The file exists but cannot be read: the previous in-memory values are kept and false is
    // returned.
    if (!data) {
        Log::write(kClass, QStringLiteral("Không đọc được ") + m_path);
        return false;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &err);
    // Valid JSON that is not an object, such as an array, is treated as damaged too.
    if (err.error == QJsonParseError::NoError && doc.isObject()) {
        m_values = doc.object();
        return true;
    }
    m_values = QJsonObject();
    // moveAside gives an empty path when the move failed; the store still goes on with empty
    // values and reports success.
    const QString moved = AtomicFile::moveAside(m_path);
    Log::write(kClass, QStringLiteral("Tệp cài đặt bị hỏng, đã chuyển sang ") +
                           (moved.isEmpty() ? QStringLiteral("(không chuyển được)") : moved) +
                           QStringLiteral(" và dùng cài đặt trống."));
    return true;
}
