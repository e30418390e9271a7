#include "child_api_rig.h"
#include "coro_test.h"
#include "parent_client.h"

#include <QtTest>

// The parent console's client against this child's routes on loopback: every reply the parent reads must
// parse, and what it sends must land in the child's state.
class TestRoutesParentClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controlViewRoundTrip() {
        ChildApiRig rig;
        // The foreground process is set and one controller tick runs before connecting, so the
        // status reports that process as the active app.
        rig.native.setForeground(QStringLiteral("minecraft.exe"));
        RUN_CORO([&]() -> QCoro::Task<void> { co_await rig.controller._tick(); });
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto client = ParentClient::lan(QStringLiteral("127.0.0.1"), rig.port(), std::nullopt);

            auto status = co_await client->getStatus();
            CO_VERIFY2(status.success, qPrintable(status.error.value_or(QString())));
            CO_COMPARE(status.data->deviceName(), QStringLiteral("Wi‑Fi"));
            CO_COMPARE(status.data->activeApp(), QStringLiteral("minecraft.exe"));
            CO_COMPARE(status.data->isLocked(), false);

            auto text = co_await client->lockDevice();
            CO_COMPARE(text.data, std::optional<QString>(QStringLiteral("Đã khóa thiết bị.")));
            status = co_await client->getStatus();
            CO_COMPARE(status.data->isLocked(), true);
            CO_COMPARE(status.data->lockReasonText(), QStringLiteral("Phụ huynh khóa máy"));

            // The unlock grants 20 reward minutes. The effective limit of 140 is the rig's default
            // 120-minute limit plus those 20.
            text = co_await client->unlockDevice(20);
            CO_COMPARE(text.data, std::optional<QString>(QStringLiteral("Đã mở khóa, +20 phút.")));
            status = co_await client->getStatus();
            CO_COMPARE(status.data->isLocked(), false);
            CO_COMPARE(status.data->rewardMinutes(), 20);
            CO_COMPARE(status.data->effectiveLimitMinutes(), 140);

            // Only two fields are set, and the rule read back must equal it, defaults included.
            TimeLimitRule rule;
            rule.dailyLimitMinutes = 45;
            rule.blockedApps = {QStringLiteral("minecraft.exe")};
            text = co_await client->pushRules(rule);
            CO_VERIFY2(text.success, qPrintable(text.error.value_or(QString())));
            const auto rules = co_await client->getRules();
            CO_COMPARE(rules.data, std::optional<TimeLimitRule>(rule));

            // The only listed app is the foreground process. It is effectively blocked because the
            // rule just pushed blocks it.
            const auto apps = co_await client->getDetailedApps();
            CO_VERIFY2(apps.success, qPrintable(apps.error.value_or(QString())));
            CO_COMPARE(apps.data->apps().size(), qsizetype(1));
            CO_COMPARE(apps.data->apps().first().packageName(), QStringLiteral("minecraft.exe"));
            CO_COMPARE(apps.data->apps().first().isEffectivelyBlocked(), true);

            const auto report = co_await client->getUsageReport();
            CO_VERIFY2(report.success, qPrintable(report.error.value_or(QString())));
            CO_COMPARE(report.data->apps().size(), qsizetype(1));

            // The name is sent with spaces around it and reaches rig.childName trimmed.
            text = co_await client->setChildName(QStringLiteral(" Minh An "));
            CO_VERIFY(text.success);
            CO_COMPARE(rig.childName, QStringLiteral("Minh An"));
        });
    }

    void homeworkAndSettingsRoundTrip() {
        ChildApiRig rig;
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto client = ParentClient::lan(QStringLiteral("127.0.0.1"), rig.port(), std::nullopt);

            auto text = co_await client->setHomework(QStringLiteral("Toán"), 30);
            CO_COMPARE(text.data, std::optional<QString>(
                                      QStringLiteral("Đã giao bài — máy trẻ đã khóa tới khi làm xong.")));
            const auto homework = co_await client->getHomework();
            CO_VERIFY(homework.success);
            CO_COMPARE(homework.data->status, QStringLiteral("assigned"));
            // The deadline lies 30 minutes after creation: 1,800,000 ms.
            CO_COMPARE(homework.data->deadlineAt - homework.data->createdAt, qint64(30 * 60000));
            text = co_await client->approveHomework();
            CO_COMPARE(text.data, std::optional<QString>(QStringLiteral("Đã duyệt — máy trẻ được mở.")));
            CO_VERIFY(!rig.controller.isDeviceLocked());

            BrowserPolicy policy;
            policy.enabled = true;
            policy.blockOtherBrowsers = true;
            const auto pushed = co_await client->pushBrowserPolicy(policy);
            CO_VERIFY2(pushed.success, qPrintable(pushed.error.value_or(QString())));
            const auto stored = co_await client->getBrowserPolicy();
            CO_COMPARE(stored.data, std::optional<BrowserPolicy>(policy));
            // With blockOtherBrowsers set, the controller's redirect set gains another browser's
            // executable.
            CO_VERIFY(rig.controller.browserRedirect().contains(QStringLiteral("brave.exe")));

            LearnConfig config;
            config.setEnabled(true);
            config.setAllowedLevelIds({2, 3});
            const auto learn = co_await client->pushLearnConfig(config);
            CO_VERIFY(learn.success);
            CO_COMPARE((co_await client->getLearnConfig()).data, std::optional<LearnConfig>(config));

            // A three-character PIN is refused, and the error text carries the minimum-length
            // message. Four characters are accepted.
            text = co_await client->setPin(QStringLiteral("123"));
            CO_VERIFY(!text.success);
            CO_VERIFY(
                text.error.value_or(QString()).contains(QStringLiteral("PIN phải có ít nhất 4 ký tự.")));
            text = co_await client->setPin(QStringLiteral("1234"));
            CO_VERIFY(text.success);

            text = co_await client->lockParentOnlineMode();
            CO_COMPARE(text.data, std::optional<QString>(QStringLiteral("Đã liên kết phụ huynh.")));
            text = co_await client->resetUsageToday();
            CO_VERIFY(text.success);
        });
        // Exactly these four events are logged. Pushing the browser policy, the learn config and
        // the PIN adds none.
        QCOMPARE(rig.eventNames(),
                 (QStringList{QStringLiteral("homework_set"), QStringLiteral("homework_approved"),
                              QStringLiteral("parent_linked"), QStringLiteral("usage_reset")}));
    }
};

QTEST_GUILESS_MAIN(TestRoutesParentClient)
#include "test_routes_parent_client.moc"
