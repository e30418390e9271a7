/*
 * Tests PairedProfileStore, which keeps the paired-profile list as one JSON array string under
 * profilesKey() in a SettingsStore inside a TempDataDir. Helpers build cloud or lan profiles with
 * a fixed linkedAt. They also write hand-formatted raw JSON, so a test can tell whether the store
 * rewrote it, and read back the raw text or the file bytes. The coroutine operations (upsert,
 * remove, the pairing-code variants, dedupe and prune) run under RUN_CORO and report success as a
 * bool, while loadAll reads synchronously. Tests check list order, which entries survive, when
 * nothing at all is written, how unreadable text is kept aside, and that lanSecret is sealed with
 * SecretBox in the file.
 */
#include "coro_test.h"
#include "paired_profile_store.h"
#include "secret_box.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {
// Shared linkedAt with a millisecond part. The equality checks after store round trips show that
// it is kept to that precision.
const QDateTime kLinked(QDate(2026, 3, 5), QTime(18, 7, 9, 123));

// Leaves the connection mode at its default, which the dedupe test shows reads back as "cloud".
PairedProfile cloud(const QString& id, const std::optional<QString>& code = std::nullopt) {
    return PairedProfile(id, kLinked).withPairingCode(code);
}

PairedProfile lan(const QString& id, const std::optional<QString>& code = std::nullopt) {
    return PairedProfile(id, kLinked).withConnectionMode(QStringLiteral("lan")).withPairingCode(code);
}

QStringList ids(const QList<PairedProfile>& list) {
    QStringList out;
    for (const PairedProfile& p : list)
        out.append(p.childId());
    return out;
}

QString stored(SettingsStore& s) {
    // Returns an empty string when the key is absent.
    return s.getString(PairedProfileStore::profilesKey()).value_or(QString());
}

// Stores the list as hand-written JSON, spaced so that any rewrite by the store is visible.
void storeRaw(SettingsStore& s, const QList<PairedProfile>& list) {
    QJsonArray arr;
    for (const PairedProfile& p : list)
        arr.append(p.toJson().toQt());
    // Indented output differs from the store's own compact form (for example "[]"), so any rewrite
    // by the store changes this text.
    s.setString(PairedProfileStore::profilesKey(),
                QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Indented)));
}

QByteArray settingsFileBytes(SettingsStore& s) {
    QFile f(s.filePath());
    // Returns empty bytes when the file cannot be opened.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
} // namespace

class TestPairedProfileStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyStoreAndFirstUpsert() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            PairedProfileStore store = co_await PairedProfileStore::create();
            CO_VERIFY(store.loadAll().isEmpty());
            // The first upsert into an empty store writes a one-element array.
            CO_VERIFY(co_await store.upsert(cloud(QStringLiteral("a"))));
            const QJsonDocument doc = QJsonDocument::fromJson(stored(dir.settings()).toUtf8());
            CO_VERIFY(doc.isArray());
            CO_COMPARE(doc.array().size(), 1);
            CO_COMPARE(store.loadAll(), QList<PairedProfile>{cloud(QStringLiteral("a"))});
        });
    }

    // Each text is unreadable as a whole. One entry missing linkedAt, one non-object element, or
    // one bad lastSeenAt makes the entire list read as empty; the bad entry is not just skipped.
    void unreadableListsReadEmpty_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty text") << QString();
        QTest::newRow("not json") << QStringLiteral("[{");
        QTest::newRow("an object") << QStringLiteral(R"({"childId":"a","linkedAt":"2026-03-05"})");
        QTest::newRow("element not an object")
            << QStringLiteral(R"([{"childId":"a","linkedAt":"2026-03-05"},1])");
        QTest::newRow("one bad entry")
            << QStringLiteral(R"([{"childId":"a","linkedAt":"2026-03-05"},{"childId":"b"}])");
        QTest::newRow("bad last seen")
            << QStringLiteral(R"([{"childId":"a","linkedAt":"2026-03-05","lastSeenAt":"soon"}])");
    }
    void unreadableListsReadEmpty() {
        QFETCH(QString, text);
        TempDataDir dir;
        dir.settings().setString(PairedProfileStore::profilesKey(), text);
        PairedProfileStore store(dir.settings());
        QVERIFY(store.loadAll().isEmpty());
        // A save after an unreadable read replaces the list, but the original text is kept aside.
        RUN_CORO([&]() -> QCoro::Task<void> { CO_VERIFY(co_await store.upsert(cloud(QStringLiteral("z")))); });
        QCOMPARE(ids(store.loadAll()), QStringList{QStringLiteral("z")});
        // A backup exists only for non-empty text. Empty text counts as no list, so the backup key
        // is never created.
        if (!text.isEmpty())
            QCOMPARE(dir.settings().getString(PairedProfileStore::unreadableBackupKey()).value_or(QString()), text);
        else
            QVERIFY(!dir.settings().containsKey(PairedProfileStore::unreadableBackupKey()));
    }

    // Upserting an existing childId replaces that entry at its own index. The "b" entry stays
    // second and the order is unchanged.
    void upsertReplacesInPlace() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            PairedProfileStore store(dir.settings());
            const QList<PairedProfile> initial{cloud(QStringLiteral("a")), cloud(QStringLiteral("b")),
                                               cloud(QStringLiteral("c"))};
            co_await store.saveAll(initial);
            CO_VERIFY(co_await store.upsert(cloud(QStringLiteral("b")).withChildName(QStringLiteral("Bin"))));
            const auto list = store.loadAll();
            CO_COMPARE(ids(list),
                       (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
            CO_COMPARE(list.at(1).childName(), QStringLiteral("Bin"));
        });
    }

    void removeDropsEveryEntryOfTheChildAndAlwaysWrites() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            PairedProfileStore store(dir.settings());
            // Removing an unknown id still succeeds and writes "[]" even though there was nothing
            // to remove.
            CO_VERIFY(co_await store.remove(QStringLiteral("nobody")));
            CO_COMPARE(stored(dir.settings()), QStringLiteral("[]"));
            const QList<PairedProfile> initial{cloud(QStringLiteral("a")), lan(QStringLiteral("b")),
                                               lan(QStringLiteral("a"))};
            co_await store.saveAll(initial);
            // Both the cloud and the lan entries with id "a" go, while "b" stays.
            CO_VERIFY(co_await store.remove(QStringLiteral("a")));
            CO_COMPARE(ids(store.loadAll()), QStringList{QStringLiteral("b")});
        });
    }

    // The code is trimmed, and it must then be exactly six characters. Only cloud entries holding
    // it are removed: lan-same stays, and the other entries keep their order. For five or seven
    // digits the call still returns true, but the text is left untouched.
    void removeCloudByPairingCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("left"); // empty: nothing may be written
        QTest::newRow("spaces around")
            << QStringLiteral("  123456 ")
            << QStringList{QStringLiteral("lan-same"), QStringLiteral("cloud-other"),
                           QStringLiteral("cloud-none")};
        QTest::newRow("five digits") << QStringLiteral("12345") << QStringList();
        QTest::newRow("seven digits") << QStringLiteral("1234567") << QStringList();
    }
    void removeCloudByPairingCode() {
        QFETCH(QString, code);
        QFETCH(QStringList, left);
        TempDataDir dir;
        storeRaw(dir.settings(), {cloud(QStringLiteral("cloud-same"), QStringLiteral("123456")),
                                  lan(QStringLiteral("lan-same"), QStringLiteral("123456")),
                                  cloud(QStringLiteral("cloud-other"), QStringLiteral("654321")),
                                  cloud(QStringLiteral("cloud-none")),
                                  cloud(QStringLiteral("cloud-same-2"), QStringLiteral("123456"))});
        const QString before = stored(dir.settings());
        RUN_CORO([&]() -> QCoro::Task<void> {
            PairedProfileStore store(dir.settings());
            CO_VERIFY(co_await store.removeCloudByPairingCode(code));
            // The no-write rows compare raw text, because a rewrite with the same content would
            // still pass a loadAll comparison.
            if (left.isEmpty())
                CO_COMPARE(stored(dir.settings()), before);
            else
                CO_COMPARE(ids(store.loadAll()), left);
        });
    }

    // Traced: the initial list is old(123456), lan(123456), same(111111), tail. Upserting
    // new(123456) drops the cloud entry old, leaves lan alone and appends new, giving lan, same,
    // tail, new. Re-upserting same removes it and appends it, giving lan, tail, new, same. A code
    // "12" is not six characters, so tail is replaced in place at index 1 and the size stays 4.
    void upsertCloudByPairingCode() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            PairedProfileStore store(dir.settings());
            const QList<PairedProfile> initial{cloud(QStringLiteral("old"), QStringLiteral("123456")),
                                               lan(QStringLiteral("lan"), QStringLiteral("123456")),
                                               cloud(QStringLiteral("same"), QStringLiteral("111111")),
                                               cloud(QStringLiteral("tail"))};
            co_await store.saveAll(initial);
            // A new child under a code that an older cloud entry held: the older entry goes.
            CO_VERIFY(co_await store.upsertCloudByPairingCode(
                cloud(QStringLiteral("new"), QStringLiteral("123456"))));
            CO_COMPARE(ids(store.loadAll()), (QStringList{QStringLiteral("lan"), QStringLiteral("same"),
                                                          QStringLiteral("tail"), QStringLiteral("new")}));
            // The same child again: it moves to the end.
            CO_VERIFY(co_await store.upsertCloudByPairingCode(
                cloud(QStringLiteral("same"), QStringLiteral("111111"))
                    .withChildName(QStringLiteral("Mới"))));
            const auto list = store.loadAll();
            CO_COMPARE(ids(list), (QStringList{QStringLiteral("lan"), QStringLiteral("tail"),
                                               QStringLiteral("new"), QStringLiteral("same")}));
            CO_COMPARE(list.last().childName(), QStringLiteral("Mới"));
            // No six-character code: a plain upsert in place.
            CO_VERIFY(co_await store.upsertCloudByPairingCode(
                cloud(QStringLiteral("tail"), QStringLiteral("12")).withChildName(QStringLiteral("Đuôi"))));
            CO_COMPARE(store.loadAll().at(1).childName(), QStringLiteral("Đuôi"));
            CO_COMPARE(store.loadAll().size(), 4);
        });
    }

    void dedupeMergesCloudAndLanOfOneChild() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            PairedProfileStore store(dir.settings());
            const PairedProfile a = cloud(QStringLiteral("A"), QStringLiteral("246810"))
                                        .withChildName(QStringLiteral("Na"))
                                        .withLastSeenAt(QDateTime(QDate(2026, 3, 6), QTime(7, 0)));
            // The leading space in " 246810" is trimmed, so b joins a's group.
            const PairedProfile b = lan(QStringLiteral("B"), QStringLiteral(" 246810"))
                                        .withChildName(QStringLiteral("PC"))
                                        .withLastLanIp(QStringLiteral("192.168.1.20"))
                                        .withLastLanPort(7291)
                                        .withLanSecret(QStringLiteral("lan-secret"))
                                        .withLinkedAt(QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
            // Needs one cloud and one lan entry with the same six-character code. "first" has no
            // code and is left alone.
            const QList<PairedProfile> initial{lan(QStringLiteral("first")), b, a};
            co_await store.saveAll(initial);
            CO_VERIFY(co_await store.dedupeByPairingCode());
            const auto list = store.loadAll();
            // The lan entry B is dropped and only the cloud id A survives.
            CO_COMPARE(ids(list), (QStringList{QStringLiteral("first"), QStringLiteral("A")}));
            const PairedProfile& m = list.at(1);
            // The merged entry keeps the cloud entry's name, mode, code, linkedAt (kLinked, not
            // b's older date) and lastSeenAt. Lan address, port and secret come from b because a
            // had none.
            CO_COMPARE(m.childName(), QStringLiteral("Na"));
            CO_COMPARE(m.connectionMode(), QStringLiteral("cloud"));
            CO_COMPARE(m.pairingCode(), std::optional<QString>(QStringLiteral("246810")));
            CO_COMPARE(m.linkedAt(), kLinked);
            CO_COMPARE(m.lastSeenAt(), a.lastSeenAt());
            CO_COMPARE(m.lastLanIp(), std::optional<QString>(QStringLiteral("192.168.1.20")));
            CO_COMPARE(m.lastLanPort(), 7291);
            CO_COMPARE(m.lanSecret(), std::optional<QString>(QStringLiteral("lan-secret")));
        });
    }

    // Where the cloud entry already has its own lastLanIp and lanSecret, those win. Only
    // lastLanPort, which a lacks, is taken from b (8000).
    void dedupeKeepsTheCloudEntrysOwnAddressAndSecret() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            PairedProfileStore store(dir.settings());
            const PairedProfile a = cloud(QStringLiteral("A"), QStringLiteral("135790"))
                                        .withLastLanIp(QStringLiteral("10.0.0.5"))
                                        .withLanSecret(QStringLiteral("cloud-secret"));
            const PairedProfile b = lan(QStringLiteral("B"), QStringLiteral("135790"))
                                        .withLastLanIp(QStringLiteral("10.0.0.9"))
                                        .withLastLanPort(8000)
                                        .withLanSecret(QStringLiteral("lan-secret"));
            const PairedProfile c = lan(QStringLiteral("C"), QStringLiteral("135790"));
            const QList<PairedProfile> initial{a, b, c};
            co_await store.saveAll(initial);
            CO_VERIFY(co_await store.dedupeByPairingCode());
            const auto list = store.loadAll();
            // Only the first pair is merged; a further entry of the group stays.
            CO_COMPARE(ids(list), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
            CO_COMPARE(list.at(0).lastLanIp(), std::optional<QString>(QStringLiteral("10.0.0.5")));
            CO_COMPARE(list.at(0).lastLanPort(), 8000);
            CO_COMPARE(list.at(0).lanSecret(), std::optional<QString>(QStringLiteral("cloud-secret")));
        });
    }

    // Each row lacks a cloud-and-lan pair with one six-character code, so dedupe returns true and
    // leaves the raw text unchanged.
    void dedupeWithoutAPairWritesNothing_data() {
        QTest::addColumn<QList<PairedProfile>>("profiles");
        QTest::newRow("two cloud entries")
            << QList<PairedProfile>{cloud(QStringLiteral("a"), QStringLiteral("123456")),
                                    cloud(QStringLiteral("b"), QStringLiteral("123456"))};
        QTest::newRow("two lan entries")
            << QList<PairedProfile>{lan(QStringLiteral("a"), QStringLiteral("123456")),
                                    lan(QStringLiteral("b"), QStringLiteral("123456"))};
        QTest::newRow("short codes") << QList<PairedProfile>{
            cloud(QStringLiteral("a"), QStringLiteral("12345")),
            lan(QStringLiteral("b"), QStringLiteral("12345"))};
        QTest::newRow("different codes")
            << QList<PairedProfile>{cloud(QStringLiteral("a"), QStringLiteral("123456")),
                                    lan(QStringLiteral("b"), QStringLiteral("654321"))};
        QTest::newRow("no codes") << QList<PairedProfile>{cloud(QStringLiteral("a")),
                                                          lan(QStringLiteral("b"))};
    }
    void dedupeWithoutAPairWritesNothing() {
        QFETCH(QList<PairedProfile>, profiles);
        TempDataDir dir;
        storeRaw(dir.settings(), profiles);
        const QString before = stored(dir.settings());
        RUN_CORO([&]() -> QCoro::Task<void> {
            PairedProfileStore store(dir.settings());
            CO_VERIFY(co_await store.dedupeByPairingCode());
            CO_COMPARE(stored(dir.settings()), before);
        });
    }

    // Drops cloud entries whose id is not in keep, and lan entries always stay. Traced for "one
    // kept": c1 goes, c2 stays, and the l1 in keep changes nothing, leaving l1, c2, l2. "nothing
    // dropped" must write nothing.
    void pruneCloudNotIn_data() {
        QTest::addColumn<QStringList>("keep");
        QTest::addColumn<QStringList>("left"); // empty: nothing may be written
        QTest::newRow("empty set") << QStringList()
                                   << QStringList{QStringLiteral("l1"), QStringLiteral("l2")};
        QTest::newRow("one kept") << QStringList{QStringLiteral("c2"), QStringLiteral("l1")}
                                  << QStringList{QStringLiteral("l1"), QStringLiteral("c2"),
                                                 QStringLiteral("l2")};
        QTest::newRow("nothing dropped")
            << QStringList{QStringLiteral("c1"), QStringLiteral("c2")} << QStringList();
    }
    void pruneCloudNotIn() {
        QFETCH(QStringList, keep);
        QFETCH(QStringList, left);
        TempDataDir dir;
        storeRaw(dir.settings(), {cloud(QStringLiteral("c1")), lan(QStringLiteral("l1")),
                                  cloud(QStringLiteral("c2")), lan(QStringLiteral("l2"))});
        const QString before = stored(dir.settings());
        RUN_CORO([&]() -> QCoro::Task<void> {
            PairedProfileStore store(dir.settings());
            // The QStringList is turned into a QSet of ids for the call.
            CO_VERIFY(co_await store.pruneCloudNotIn(QSet<QString>(keep.begin(), keep.end())));
            if (left.isEmpty())
                CO_COMPARE(stored(dir.settings()), before);
            else
                CO_COMPARE(ids(store.loadAll()), left);
        });
    }

    void lanSecretIsNeverStoredInTheClear() {
        TempDataDir dir;
        const QString secret = QStringLiteral("Xq7-lan-secret-4242");
        RUN_CORO([&]() -> QCoro::Task<void> {
            PairedProfileStore store(dir.settings());
            CO_VERIFY(co_await store.upsert(cloud(QStringLiteral("a")).withLanSecret(secret)));
            // The plain secret never appears anywhere in the settings file bytes.
            CO_VERIFY(!settingsFileBytes(dir.settings()).contains(secret.toUtf8()));
            const QJsonArray arr = QJsonDocument::fromJson(stored(dir.settings()).toUtf8()).array();
            const QString sealed = arr.at(0).toObject().value(QStringLiteral("lanSecret")).toString();
            // The stored value is in SecretBox's sealed form and opens back to the original
            // secret.
            CO_VERIFY(SecretBox::looksProtected(sealed));
            CO_COMPARE(SecretBox::unprotect(sealed), std::optional<QString>(secret));
            // Other helpers read the profile with the secret opened.
            SettingsStore fresh(dir.settings().filePath());
            CO_COMPARE(PairedProfileStore(fresh).loadAll().at(0).lanSecret(), std::optional<QString>(secret));
        });
    }

    void clearSecretOfAnOlderBuildIsSealedOnRead() {
        TempDataDir dir;
        const QString secret = QStringLiteral("old-clear-secret-77");
        // storeRaw writes the secret in the clear, as an older build would have left it.
        storeRaw(dir.settings(),
                 {cloud(QStringLiteral("a")).withLanSecret(secret), lan(QStringLiteral("b"))});
        QVERIFY(settingsFileBytes(dir.settings()).contains(secret.toUtf8()));
        // loadAll returns the secret opened and rewrites the file so that it is sealed. A second
        // load gives the same list.
        const auto list = PairedProfileStore(dir.settings()).loadAll();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).lanSecret(), std::optional<QString>(secret));
        QVERIFY(!settingsFileBytes(dir.settings()).contains(secret.toUtf8()));
        QCOMPARE(PairedProfileStore(dir.settings()).loadAll(), list);
    }

    void unopenableSecretReadsAsNone() {
        TempDataDir dir;
        // A lanSecret value that SecretBox cannot open.
        storeRaw(dir.settings(), {cloud(QStringLiteral("a"), QStringLiteral("123456"))
                                      .withLanSecret(QStringLiteral("sb1:AAAAAAAA"))});
        const QString before = stored(dir.settings());
        const auto list = PairedProfileStore(dir.settings()).loadAll();
        QCOMPARE(list.size(), 1);
        // It reads as no secret, while the other fields stay intact and the stored text is not
        // rewritten.
        QVERIFY(!list.at(0).lanSecret());
        QCOMPARE(list.at(0).pairingCode(), std::optional<QString>(QStringLiteral("123456")));
        QCOMPARE(stored(dir.settings()), before);
    }

    void writeFailureIsReported() {
        TempDataDir dir;
        // A plain file where the settings folder should be: no user, not even root, can write below it.
        QFile blocker(dir.file(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SettingsStore broken(dir.file(QStringLiteral("blocker/settings.json")));
        RUN_CORO([&]() -> QCoro::Task<void> {
            PairedProfileStore store(broken);
            // Both upsert variants report the failed write as false.
            CO_VERIFY(!(co_await store.upsert(cloud(QStringLiteral("a")))));
            CO_VERIFY(!(co_await store.upsertCloudByPairingCode(
                cloud(QStringLiteral("a"), QStringLiteral("123456")))));
        });
    }
};

QTEST_GUILESS_MAIN(TestPairedProfileStore)
#include "test_paired_profile_store.moc"
