/*
 * Tests OnlineModeStore, which keeps the child's online switch and a parent-lock flag as booleans
 * in SettingsStore. A fresh store is off and unlocked. Linking a parent sets the lock and turns
 * online mode on. From then on, the child's setEnabled(false) is ignored, while the remote setter
 * can still turn the mode off. The last test shows that values another SettingsStore wrote to the
 * same file reach a newly created store.
 */
#include "coro_test.h"
#include "online_mode_store.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QtTest>

namespace {
const QString kOnline = QStringLiteral("morvantel_online_mode");
const QString kLocked = QStringLiteral("morvantel_online_locked_by_parent");
} // namespace

class TestOnlineModeStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshStoreIsOffAndUnlinked() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await OnlineModeStore::create();
            CO_VERIFY(!store.isEnabled());
            CO_VERIFY(!store.isLockedByParent());
        });
    }

    void childSwitchOnAndOff() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto store = co_await OnlineModeStore::create();
            co_await store.setEnabled(true);
            CO_VERIFY(store.isEnabled());
            co_await store.setEnabled(false);
            CO_VERIFY(!store.isEnabled());
            // Turning the switch off stores an explicit false under the key, not just an absent
            // value.
            CO_COMPARE(dir.settings().getBool(kOnline), std::optional<bool>(false));
        });
    }

    // After the parent's remote switch-off the lock stays set. The child can still switch the mode
    // back on; only switching off is withheld.
    void parentLinkForcesOnlineAndOnlyTheParentCanSwitchOff() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto store = co_await OnlineModeStore::create();
            co_await store.setParentLinked();
            CO_VERIFY(store.isLockedByParent());
            CO_VERIFY(store.isEnabled());
            co_await store.setEnabled(false); // the child's own switch
            CO_VERIFY(store.isEnabled());
            co_await store.setEnabledRemote(false); // the parent's
            CO_VERIFY(!store.isEnabled());
            CO_VERIFY(store.isLockedByParent());
            co_await store.setEnabled(true);
            CO_VERIFY(store.isEnabled());
        });
    }

    void valuesWrittenElsewhereAreSeenAfterReload() {
        TempDataDir dir;
        SettingsStore other(dir.settings().filePath());
        other.setBool(kOnline, true);
        other.setBool(kLocked, true);
        // lastMaybeReloadMs is cleared before create(), and the store is then expected to show the
        // other writer's two values.
        dir.settings().lastMaybeReloadMs = -1;
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await OnlineModeStore::create();
            CO_VERIFY(store.isEnabled());
            CO_VERIFY(store.isLockedByParent());
        });
    }
};

QTEST_GUILESS_MAIN(TestOnlineModeStore)
#include "test_online_mode_store.moc"
