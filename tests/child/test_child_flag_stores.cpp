/*
 * Tests two stores built on the shared settings file: ChildGuardStore with its guard flag, and
 * ChildUiSettingsStore with its two display flags. The cases cover flags starting false, values
 * persisting to disk, keys staying independent, a value of the wrong type, and create picking up
 * writes made by another SettingsStore on the same file.
 */
#include "child_guard_store.h"
#include "child_ui_settings_store.h"
#include "coro_test.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QtTest>

class TestChildFlagStores : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void guardFlag() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            ChildGuardStore store = co_await ChildGuardStore::create(dir.settings());
            CO_VERIFY(!store.isGuardActive());
            co_await store.setActive(true);
            CO_VERIFY(store.isGuardActive());
            CO_COMPARE(dir.settings().getBool(QStringLiteral("morvantel_app_guard_active")),
                       std::optional<bool>(true));
            // The controller's own flag is a different key and stays untouched.
            CO_VERIFY(!dir.settings().containsKey(QStringLiteral("win_guard")));
            co_await store.setActive(false);
            CO_VERIFY(!store.isGuardActive());
        });
        // Another store on the same file sees the stored value.
        SettingsStore again(dir.file(QStringLiteral("settings.json")));
        // Reading through a separate SettingsStore confirms that the last setActive(false) was
        // stored as an explicit false, not just dropped.
        QCOMPARE(again.getBool(QStringLiteral("morvantel_app_guard_active")), std::optional<bool>(false));
    }

    // The stored value is the string "true", not a boolean, so the flag must read as off rather
    // than be converted.
    void guardFlagOfAnotherTypeReadsAsOff() {
        TempDataDir dir;
        dir.settings().setString(QStringLiteral("morvantel_app_guard_active"), QStringLiteral("true"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            ChildGuardStore store = co_await ChildGuardStore::create(dir.settings());
            CO_VERIFY(!store.isGuardActive());
        });
    }

    // Each setter must touch only its own key; the final checks read both keys straight from the
    // settings to confirm this.
    void uiFlagsAreIndependent() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            ChildUiSettingsStore store = co_await ChildUiSettingsStore::create(dir.settings());
            CO_VERIFY(!store.showPairingCode());
            CO_VERIFY(!store.showRoleSwitch());
            co_await store.setShowPairingCode(true);
            CO_VERIFY(store.showPairingCode());
            CO_VERIFY(!store.showRoleSwitch());
            co_await store.setShowRoleSwitch(true);
            co_await store.setShowPairingCode(false);
            CO_VERIFY(!store.showPairingCode());
            CO_VERIFY(store.showRoleSwitch());
            CO_COMPARE(dir.settings().getBool(QStringLiteral("morvantel_show_pairing_code")),
                       std::optional<bool>(false));
            CO_COMPARE(dir.settings().getBool(QStringLiteral("morvantel_show_role_switch")),
                       std::optional<bool>(true));
        });
    }

    void createReloadsWhatAnotherProcessWrote() {
        TempDataDir dir;
        // The value is written through a separate SettingsStore, so dir.settings() does not have
        // it in memory; create is expected to pick it up from the file.
        SettingsStore other(dir.file(QStringLiteral("settings.json")));
        other.setBool(QStringLiteral("morvantel_show_role_switch"), true);
        dir.settings().lastMaybeReloadMs = -1;
        RUN_CORO([&]() -> QCoro::Task<void> {
            ChildUiSettingsStore store = co_await ChildUiSettingsStore::create(dir.settings());
            CO_VERIFY(store.showRoleSwitch());
        });
    }
};

QTEST_GUILESS_MAIN(TestChildFlagStores)
#include "test_child_flag_stores.moc"
