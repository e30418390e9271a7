/*
 * Stores the time-limit rule as JSON text and the child's name under two settings keys, and writes
 * each one to SecureBackup as well. Reads fall back to defaults rather than fail. The four list
 * edits follow one pattern: reload the settings file and load the rule. They return false when the
 * list is already in the wanted state; otherwise they build a changed copy with copyWith and save
 * it through saveRule.
 */
#include "rule_store.h"

#include "json_read.h"
#include "log.h"
#include "prefs_reload.h"
#include "secure_backup.h"
#include "settings_store.h"

namespace {
const QString kRuleKey = QStringLiteral("morvantel_rule_json");
const QString kChildNameKey = QStringLiteral("morvantel_child_name");

void log(const QString& message) {
    Log::write(u"RuleStore", message);
}
} // namespace

QCoro::Task<RuleStore> RuleStore::create() {
    co_return co_await create(SettingsStore::shared());
}

QCoro::Task<RuleStore> RuleStore::create(SettingsStore& settings) {
    co_await PrefsReload::maybe(settings);
    co_return RuleStore(settings);
}

QCoro::Task<void> RuleStore::reload() {
    m_settings->reload();
    co_return;
}

TimeLimitRule RuleStore::loadRule() const {
    // An empty string counts as nothing stored and returns the default without logging. Text that
    // is not a JSON object, or that fromJson rejects, logs the parse error and also returns the
    // default.
    const QString text = m_settings->getString(kRuleKey).value_or(QString());
    if (text.isEmpty())
        return TimeLimitRule::defaultRule();
    QString error;
    std::optional<TimeLimitRule> rule;
    if (const auto obj = Json::parseObject(text.toUtf8(), &error))
        rule = TimeLimitRule::fromJson(*obj, &error);
    if (!rule) {
        log(QStringLiteral("Lỗi parse rule, dùng mặc định: ") + error);
        return TimeLimitRule::defaultRule();
    }
    return *rule;
}

QCoro::Task<bool> RuleStore::saveRule(const TimeLimitRule& rule) {
    const QString text = QString::fromUtf8(rule.toJson().toJson());
    const bool stored = m_settings->setString(kRuleKey, text);
    // The backup is written whatever the settings write returned, and its own result is not
    // checked.
    SecureBackup::saveRuleJson(text);
    if (!stored) {
        log(QStringLiteral("Không ghi được rule vào bộ cài đặt."));
        co_return false;
    }
    // The summary is logged only after a successful settings write.
    log(QStringLiteral("Đã lưu rule: %1 phút/ngày, %2 khung giờ cấm, %3 app bị chặn.")
            .arg(rule.dailyLimitMinutes)
            .arg(rule.blockedWindows.size())
            .arg(rule.blockedApps.size()));
    co_return true;
}

QString RuleStore::loadChildName() const {
    // When no name is stored, the fixed default name is returned.
    return m_settings->getString(kChildNameKey).value_or(QStringLiteral("Bé"));
}

QCoro::Task<bool> RuleStore::saveChildName(const QString& name) {
    const bool stored = m_settings->setString(kChildNameKey, name);
    // Only the settings write decides the result; the backup is written regardless.
    SecureBackup::saveChildName(name);
    co_return stored;
}

QCoro::Task<bool> RuleStore::addBlockedApp(const QString& name) {
    // Reloading first makes the edit apply to the rule last written by any process, not to a stale
    // in-memory copy.
    co_await reload();
    const TimeLimitRule rule = loadRule();
    if (rule.blockedApps.contains(name))
        co_return false;
    // The name is appended at the end, keeping the existing order.
    const TimeLimitRule next = rule.copyWith({.blockedApps = rule.blockedApps + QStringList{name}});
    co_return co_await saveRule(next);
}

QCoro::Task<bool> RuleStore::removeBlockedApp(const QString& name) {
    co_await reload();
    const TimeLimitRule rule = loadRule();
    if (!rule.blockedApps.contains(name))
        co_return false;
    QStringList apps = rule.blockedApps;
    // removeAll drops every copy of the name.
    apps.removeAll(name);
    const TimeLimitRule next = rule.copyWith({.blockedApps = apps});
    co_return co_await saveRule(next);
}

QCoro::Task<bool> RuleStore::addAllowedApp(const QString& name) {
    co_await reload();
    const TimeLimitRule rule = loadRule();
    if (rule.allowedApps.contains(name))
        co_return false;
    const TimeLimitRule next =
        rule.copyWith({.allowedApps = rule.allowedApps + QStringList{name}, .kioskMode = true});
    co_return co_await saveRule(next);
}

QCoro::Task<bool> RuleStore::removeAllowedApp(const QString& name) {
    co_await reload();
    const TimeLimitRule rule = loadRule();
    if (!rule.allowedApps.contains(name))
        co_return false;
    QStringList apps = rule.allowedApps;
    apps.removeAll(name);
    // Kiosk mode is turned off only when the list becomes empty. Otherwise the rule's current
    // kiosk setting is kept as it was.
    const bool kiosk = apps.isEmpty() ? false : rule.kioskMode;
    const TimeLimitRule next = rule.copyWith({.allowedApps = apps, .kioskMode = kiosk});
    co_return co_await saveRule(next);
}
