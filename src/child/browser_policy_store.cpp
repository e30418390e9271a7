/*
 * Keeps the parent's web-filter policy as one JSON text under a single settings key, read and
 * written through the given store, with create possibly reloading it first.
 */
#include "browser_policy_store.h"

#include "json_read.h"
#include "prefs_reload.h"
#include "settings_store.h"

namespace {
const QString kPolicyKey = QStringLiteral("morvantel_browser_policy");
} // namespace

QCoro::Task<BrowserPolicyStore> BrowserPolicyStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<BrowserPolicyStore> BrowserPolicyStore::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    co_return BrowserPolicyStore(settings);
}

BrowserPolicy BrowserPolicyStore::load() const {
    const QString text = m_settings->getString(kPolicyKey).value_or(QString());
    // An empty text, a value that is not a JSON object, or JSON that fromJson rejects all give the
    // default policy.
    if (text.isEmpty())
        return BrowserPolicy{};
    const auto obj = Json::parseObject(text.toUtf8());
    if (!obj)
        return BrowserPolicy{};
    return BrowserPolicy::fromJson(*obj).value_or(BrowserPolicy{});
}

QCoro::Task<bool> BrowserPolicyStore::save(const BrowserPolicy& policy) {
    co_return m_settings->setString(kPolicyKey, QString::fromUtf8(policy.toJson().toJson()));
}
