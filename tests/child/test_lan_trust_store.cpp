/*
 * Tests LanTrustStore, which keeps approved parent IP addresses and pending pairing requests in
 * one JSON file in the data folder. The file is read and written through AtomicFile. Each test
 * gets a fresh TempDataDir in init, and the helpers read and write the file directly so tests can
 * compare exact bytes or plant hand-written and damaged content. The store is built with create,
 * which also imports the older settings-key lists when no file exists yet. As
 * approvingTwiceKeepsOneEntryAndDropsPending shows, each change reads the file as it is at that
 * moment, not as it was when the store was made.
 */
#include "atomic_file.h"
#include "clock.h"
#include "coro_test.h"
#include "lan_trust_store.h"
#include "ordered_json.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {
// A missing or unreadable file reads as empty bytes.
QByteArray fileText() {
    return AtomicFile::read(LanTrustStore::filePath()).value_or(QByteArray());
}
// A failing QVERIFY here returns only from this helper; the failure is still recorded for the
// test.
void writeFile(const QByteArray& text) {
    QVERIFY(AtomicFile::write(LanTrustStore::filePath(), text));
}
} // namespace

class TestLanTrustStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // filePath follows the current data folder, as fileLivesInTheDataFolder checks, so each test
    // works on its own file.
    void init() { m_dir = std::make_unique<TempDataDir>(); }
    void cleanup() { m_dir.reset(); }

    void fileLivesInTheDataFolder() {
        QCOMPARE(LanTrustStore::filePath(), m_dir->file(QStringLiteral("morvantel_lan_trust.json")));
    }

    void pendingThenApproved() {
        // The fake time includes 250 ms so the test can check that milliseconds appear in the
        // stored requestedAt.
        FakeClock clock(QDateTime(QDate(2026, 2, 14), QTime(9, 30, 15, 250)));
        ScopedClock scoped(clock);
        // Compact, keys in their fixed order, time as local ISO text.
        const QByteArray expected(R"({"approved":[],"pending":[{"parentDeviceId":"parent-1",)"
                                  R"("parentLabel":"Bố","parentIp":"192.168.1.20",)"
                                  R"("requestedAt":"2026-02-14T09:30:15.250"}]})");
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto store = co_await LanTrustStore::create();
            const auto awaited1 = co_await store.isApproved(QStringLiteral("192.168.1.20"));
            CO_VERIFY(!awaited1);
            const auto added = co_await store.addPending(
                QStringLiteral("parent-1"), QStringLiteral("192.168.1.20"), QStringLiteral("Bố"));
            CO_VERIFY(added.has_value());
            CO_COMPARE(added->parentDeviceId, QStringLiteral("parent-1"));
            CO_COMPARE(added->parentLabel, QStringLiteral("Bố"));
            CO_COMPARE(added->parentIp, QStringLiteral("192.168.1.20"));
            CO_COMPARE(added->requestedAt, clock.now());
            CO_COMPARE(fileText(), expected);

            // Approving the address moves it from pending to approved, leaving no pending entries.
            const auto awaited2 = co_await store.approve(QStringLiteral("192.168.1.20"));
            CO_VERIFY(awaited2);
            const auto awaited3 = co_await store.isApproved(QStringLiteral("192.168.1.20"));
            CO_VERIFY(awaited3);
            const auto awaited4 = co_await store.approvedIps();
            CO_COMPARE(awaited4, QStringList{QStringLiteral("192.168.1.20")});
            const auto awaited5 = co_await store.pendingRequests();
            CO_VERIFY(awaited5.isEmpty());
        });
    }

    void secondRequestFromAnAddressReplacesTheFirst() {
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto store = co_await LanTrustStore::create();
            co_await store.addPending(QStringLiteral("a"), QStringLiteral("10.0.0.2"), QStringLiteral("A"));
            co_await store.addPending(QStringLiteral("b"), QStringLiteral("10.0.0.3"), QStringLiteral("B"));
            // A new request from an address already pending removes the old entry and appends the
            // new one at the end, so the order becomes b, then a2.
            co_await store.addPending(QStringLiteral("a2"), QStringLiteral("10.0.0.2"), QStringLiteral("A2"));
            const auto pending = co_await store.pendingRequests();
            CO_COMPARE(pending.size(), 2);
            CO_COMPARE(pending.at(0).parentDeviceId, QStringLiteral("b"));
            CO_COMPARE(pending.at(1).parentDeviceId, QStringLiteral("a2"));
        });
    }

    void requestFromAnApprovedAddressChangesNothing() {
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto store = co_await LanTrustStore::create();
            co_await store.approve(QStringLiteral("10.0.0.2"));
            const QByteArray before = fileText();
            const auto added = co_await store.addPending(QStringLiteral("a"), QStringLiteral("10.0.0.2"),
                                                         QStringLiteral("A"));
            // A request from an approved address returns no value, and the file bytes stay exactly
            // as they were.
            CO_VERIFY(!added.has_value());
            CO_COMPARE(fileText(), before);
        });
    }

    void approvingTwiceKeepsOneEntryAndDropsPending() {
        // Written by hand: a pending entry for an address that is already approved.
        const QByteArray handWritten(
            R"({"approved":["10.0.0.2","10.0.0.9"],"pending":[{"parentIp":"10.0.0.2","parentDeviceId":"x"},)"
            R"({"parentDeviceId":"y","parentIp":"10.0.0.7","extra":1}]})");
        // The other entry is kept as it was, unknown keys included.
        const QByteArray expected(R"({"approved":["10.0.0.2","10.0.0.9"],)"
                                  R"("pending":[{"parentDeviceId":"y","parentIp":"10.0.0.7","extra":1}]})");
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto store = co_await LanTrustStore::create();
            co_await store.approve(QStringLiteral("10.0.0.2"));
            co_await store.approve(QStringLiteral("10.0.0.9"));
            // Written after the two approvals, so the next approve must act on this hand-written
            // content.
            writeFile(handWritten);
            co_await store.approve(QStringLiteral("10.0.0.2"));
            const auto awaited6 = co_await store.approvedIps();
            CO_COMPARE(awaited6, (QStringList{QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.9")}));
            CO_COMPARE(fileText(), expected);
        });
    }

    void emptyAddressIsNeverApproved() {
        // Even with an empty string in the approved list, an empty address is not approved.
        writeFile(R"({"approved":[""],"pending":[]})");
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await LanTrustStore::create();
            const auto awaited7 = co_await store.isApproved(QString());
            CO_VERIFY(!awaited7);
        });
    }

    void damagedFilesReadAsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("white space") << QByteArray(" \n\t ");
        QTest::newRow("invalid json") << QByteArray(R"({"approved":["10.0.0.2")");
        QTest::newRow("not an object") << QByteArray(R"(["10.0.0.2"])");
        QTest::newRow("approved not a list") << QByteArray(R"({"approved":"10.0.0.2","pending":[]})");
        QTest::newRow("approved entry not a text")
            << QByteArray(R"({"approved":["10.0.0.2",5],"pending":[]})");
        QTest::newRow("pending entry not an object")
            << QByteArray(R"({"approved":["10.0.0.2"],"pending":[1]})");
    }
    void damagedFilesReadAsEmpty() {
        QFETCH(QByteArray, content);
        writeFile(content);
        const QByteArray replaced(R"({"approved":["10.0.0.5"],"pending":[]})");
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto store = co_await LanTrustStore::create();
            const auto awaited8 = co_await store.approvedIps();
            CO_VERIFY(awaited8.isEmpty());
            const auto awaited9 = co_await store.pendingRequests();
            CO_VERIFY(awaited9.isEmpty());
            // The next change replaces the damaged file.
            co_await store.approve(QStringLiteral("10.0.0.5"));
            CO_COMPARE(fileText(), replaced);
        });
    }

    void missingKeysReadAsEmptyLists() {
        // A missing pending key reads as an empty list, while the approved list is still used.
        writeFile(R"({"approved":["10.0.0.2"]})");
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await LanTrustStore::create();
            const auto awaited10 = co_await store.isApproved(QStringLiteral("10.0.0.2"));
            CO_VERIFY(awaited10);
            const auto awaited11 = co_await store.pendingRequests();
            CO_VERIFY(awaited11.isEmpty());
        });
    }

    void pendingEntriesReadWithDefaults() {
        FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
        ScopedClock scoped(clock);
        // The first entry lacks an id and a label and has an unparseable time. It reads as an
        // empty id, the fixed default label and the fake clock's current time.
        writeFile(
            R"({"approved":[],"pending":[{"parentIp":"10.0.0.4","requestedAt":"yesterday"},)"
            R"({"parentDeviceId":"p","parentLabel":"Mẹ","parentIp":"10.0.0.5","requestedAt":"2026-02-14T09:30:15.250"}]})");
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await LanTrustStore::create();
            const auto pending = co_await store.pendingRequests();
            CO_COMPARE(pending.size(), 2);
            CO_COMPARE(pending.at(0).parentDeviceId, QString());
            CO_COMPARE(pending.at(0).parentLabel, QStringLiteral("Phụ huynh"));
            CO_COMPARE(pending.at(0).requestedAt, clock.now());
            CO_COMPARE(pending.at(1).parentLabel, QStringLiteral("Mẹ"));
            CO_COMPARE(pending.at(1).requestedAt, QDateTime(QDate(2026, 2, 14), QTime(9, 30, 15, 250)));
        });
    }

    void recordRoundTrip() {
        LanPendingRequest r;
        r.parentDeviceId = QStringLiteral("id");
        r.parentLabel = QStringLiteral("Bà");
        r.parentIp = QStringLiteral("192.168.0.3");
        r.requestedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
        // Keys come out in a fixed order, and milliseconds are written as three digits, so 6 ms
        // becomes ".006".
        QCOMPARE(r.toJson().toJson(),
                 QByteArray(R"({"parentDeviceId":"id","parentLabel":"Bà","parentIp":"192.168.0.3",)"
                            R"("requestedAt":"2026-01-02T03:04:05.006"})"));
        // Reading back the JSON that toJson produced gives an equal record.
        QCOMPARE(LanPendingRequest::fromJson(r.toJson().toQtObject()), r);
    }

    void legacyListsAreMovedOnce() {
        SettingsStore& s = m_dir->settings();
        // With no file yet, create imports the approved list and the pending JSON from these two
        // settings keys.
        s.setStringList(QStringLiteral("morvantel_lan_approved_ips"), {QStringLiteral("192.168.1.7")});
        s.setString(QStringLiteral("morvantel_lan_pending_requests"),
                    QStringLiteral(R"([{"parentDeviceId":"old","parentIp":"192.168.1.8"}])"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await LanTrustStore::create();
            const auto awaited12 = co_await store.isApproved(QStringLiteral("192.168.1.7"));
            CO_VERIFY(awaited12);
            const auto pending = co_await store.pendingRequests();
            CO_COMPARE(pending.size(), 1);
            CO_COMPARE(pending.at(0).parentDeviceId, QStringLiteral("old"));
        });
        // The legacy keys stay where they were.
        QVERIFY(s.containsKey(QStringLiteral("morvantel_lan_approved_ips")));
        QVERIFY(s.containsKey(QStringLiteral("morvantel_lan_pending_requests")));
    }

    void legacyKeysAreIgnoredOnceTheFileExists() {
        // Once the file exists, the legacy keys are not read at all.
        writeFile(R"({"approved":[],"pending":[]})");
        m_dir->settings().setStringList(QStringLiteral("morvantel_lan_approved_ips"),
                                        {QStringLiteral("192.168.1.7")});
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await LanTrustStore::create();
            const auto awaited13 = co_await store.isApproved(QStringLiteral("192.168.1.7"));
            CO_VERIFY(!awaited13);
        });
    }

    void legacyMigrationEdgeCases_data() {
        QTest::addColumn<QStringList>("approved");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<bool>("fileWritten");
        // A file is written only when there is something to import. Pending text that is not a
        // JSON list ("[{" does not parse, "{}" is an object) yields no pending entries, but any
        // legacy addresses are still moved.
        QTest::newRow("nothing") << QStringList() << QString() << false;
        QTest::newRow("bad pending json, no addresses") << QStringList() << QStringLiteral("[{") << false;
        QTest::newRow("bad pending json, addresses kept")
            << QStringList{QStringLiteral("10.1.1.1")} << QStringLiteral("{}") << true;
    }
    void legacyMigrationEdgeCases() {
        QFETCH(QStringList, approved);
        QFETCH(QString, pending);
        QFETCH(bool, fileWritten);
        if (!approved.isEmpty())
            m_dir->settings().setStringList(QStringLiteral("morvantel_lan_approved_ips"), approved);
        // An empty string in the data means the pending key is not set, just as an empty list
        // leaves the approved key unset.
        if (!pending.isEmpty())
            m_dir->settings().setString(QStringLiteral("morvantel_lan_pending_requests"), pending);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const auto store = co_await LanTrustStore::create();
            CO_COMPARE(QFile::exists(LanTrustStore::filePath()), fileWritten);
            const auto awaited14 = co_await store.approvedIps();
            CO_COMPARE(awaited14, approved);
            const auto awaited15 = co_await store.pendingRequests();
            CO_VERIFY(awaited15.isEmpty());
        });
    }

    void writeFailureIsReported() {
        // A folder where the file should be makes every replacement fail.
        QVERIFY(QDir().mkpath(LanTrustStore::filePath()));
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto store = co_await LanTrustStore::create();
            const auto awaited16 = co_await store.approve(QStringLiteral("10.0.0.1"));
            CO_VERIFY(!awaited16);
            const auto awaited17 = co_await store.addPending(QStringLiteral("p"), QStringLiteral("10.0.0.2"),
                                                             QStringLiteral("P"));
            CO_VERIFY(!awaited17);
        });
    }

private:
    // Recreated in init and destroyed in cleanup, so no test reuses another test's data folder.
    std::unique_ptr<TempDataDir> m_dir;
};

// The .moc include is required because the Q_OBJECT test class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestLanTrustStore)
#include "test_lan_trust_store.moc"
