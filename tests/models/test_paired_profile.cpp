/*
 * Qt Test cases for PairedProfile, a record built from a child id and a link time and changed
 * through with* methods that return modified copies. fromJson requires childId and linkedAt as
 * text, fills defaults for name, connection mode and port, and rejects any present key of the
 * wrong type. toJson always writes the required and defaulted keys but writes the optional keys
 * only when they are set. Times are written to millisecond precision.
 */
#include "paired_profile.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
// Malformed text gives an empty object, which fromJson then rejects for lacking childId.
QJsonObject parse(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}
} // namespace

class TestPairedProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void minimalObjectReadsDefaultsAndWritesThemBack() {
        const auto p =
            PairedProfile::fromJson(parse(R"({"childId":"c-1","linkedAt":"2026-03-05T18:07:09.123"})"));
        QVERIFY(p);
        QCOMPARE(p->childId(), QStringLiteral("c-1"));
        // Missing name, mode and port take the defaults checked here, and the four optional fields
        // stay absent.
        QCOMPARE(p->childName(), QStringLiteral("Bé"));
        QCOMPARE(p->connectionMode(), QStringLiteral("cloud"));
        QCOMPARE(p->lastLanPort(), 7291);
        QVERIFY(!p->pairingCode() && !p->lastLanIp() && !p->lanSecret() && !p->lastSeenAt());
        QCOMPARE(p->linkedAt(), QDateTime(QDate(2026, 3, 5), QTime(18, 7, 9, 123)));
        // Absent optionals are left out of the written object entirely, unlike the defaulted
        // fields, which are always written.
        QCOMPARE(p->toJson().toJson(),
                 QStringLiteral("{\"childId\":\"c-1\",\"childName\":\"Bé\",\"connectionMode\":"
                                "\"cloud\",\"lastLanPort\":7291,\"linkedAt\":"
                                "\"2026-03-05T18:07:09.123\"}")
                     .toUtf8());
    }

    void fullProfileRoundTrip() {
        const PairedProfile p =
            PairedProfile(QStringLiteral("c-2"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)))
                .withChildName(QStringLiteral("An"))
                .withConnectionMode(QStringLiteral("lan"))
                .withPairingCode(QStringLiteral("123456"))
                .withLastLanIp(QStringLiteral("192.168.1.20"))
                .withLastLanPort(8080)
                .withLanSecret(QStringLiteral("s3cret"))
                .withLastSeenAt(QDateTime(QDate(2026, 1, 3), QTime(4, 5, 6, 7), Qt::UTC));
        const QByteArray text = p.toJson().toJson();
        // Milliseconds are always written, even when they are .000.
        QCOMPARE(text,
                 QByteArray("{\"childId\":\"c-2\",\"childName\":\"An\",\"connectionMode\":\"lan\","
                            "\"pairingCode\":\"123456\",\"lastLanIp\":\"192.168.1.20\",\"lastLanPort\":8080,"
                            "\"lanSecret\":\"s3cret\",\"linkedAt\":\"2026-01-02T03:04:05.000\","
                            "\"lastSeenAt\":\"2026-01-03T04:05:06.007Z\"}"));
        const auto back = PairedProfile::fromJson(parse(text));
        QVERIFY(back);
        QCOMPARE(*back, p);
        QCOMPARE(back->lastSeenAt()->timeSpec(), Qt::UTC);
    }

    void nullOptionalsReadAsAbsent() {
        const auto p = PairedProfile::fromJson(parse(
            R"({"childId":"c","linkedAt":"2026-03-05","childName":null,"lastLanPort":null,"lastSeenAt":null,
                      "pairingCode":null})"));
        QVERIFY(p);
        QCOMPARE(p->childName(), QStringLiteral("Bé"));
        QCOMPARE(p->lastLanPort(), 7291);
        QVERIFY(!p->lastSeenAt() && !p->pairingCode());
    }

    void withChangesOnlyTheCopy() {
        const PairedProfile a(QStringLiteral("c"), QDateTime(QDate(2026, 3, 5), QTime(1, 0)));
        // withLastLanIp(std::nullopt) clears that field. Each with* call leaves a unchanged, so
        // only b holds the secret and the two differ.
        const PairedProfile b = a.withLanSecret(QStringLiteral("x")).withLastLanIp(std::nullopt);
        QVERIFY(!a.lanSecret());
        QCOMPARE(b.lanSecret(), std::optional<QString>(QStringLiteral("x")));
        QVERIFY(!(a == b));
    }

    void rejects_data() {
        QTest::addColumn<QByteArray>("json");
        // Each row breaks one rule: a required key is missing, a time is not date text (numbers
        // are refused), the port is text or has a fraction, or a text field holds another type.
        QTest::newRow("no childId") << QByteArray(R"({"linkedAt":"2026-03-05T10:00:00"})");
        QTest::newRow("numeric childId") << QByteArray(R"({"childId":5,"linkedAt":"2026-03-05T10:00:00"})");
        QTest::newRow("no linkedAt") << QByteArray(R"({"childId":"c"})");
        QTest::newRow("linkedAt not a date") << QByteArray(R"({"childId":"c","linkedAt":"hôm qua"})");
        QTest::newRow("linkedAt number") << QByteArray(R"({"childId":"c","linkedAt":1741161600000})");
        QTest::newRow("lastSeenAt not a date")
            << QByteArray(R"({"childId":"c","linkedAt":"2026-03-05","lastSeenAt":"later"})");
        QTest::newRow("lastSeenAt number")
            << QByteArray(R"({"childId":"c","linkedAt":"2026-03-05","lastSeenAt":5})");
        QTest::newRow("port as text")
            << QByteArray(R"({"childId":"c","linkedAt":"2026-03-05","lastLanPort":"7291"})");
        QTest::newRow("port with fraction")
            << QByteArray(R"({"childId":"c","linkedAt":"2026-03-05","lastLanPort":7291.5})");
        QTest::newRow("code as number")
            << QByteArray(R"({"childId":"c","linkedAt":"2026-03-05","pairingCode":123456})");
        QTest::newRow("name as number")
            << QByteArray(R"({"childId":"c","linkedAt":"2026-03-05","childName":1})");
        QTest::newRow("mode as bool")
            << QByteArray(R"({"childId":"c","linkedAt":"2026-03-05","connectionMode":true})");
        QTest::newRow("secret as number")
            << QByteArray(R"({"childId":"c","linkedAt":"2026-03-05","lanSecret":1})");
        QTest::newRow("address as list")
            << QByteArray(R"({"childId":"c","linkedAt":"2026-03-05","lastLanIp":[]})");
    }
    void rejects() {
        QFETCH(QByteArray, json);
        QString error;
        // A rejection must also leave a non-empty error message.
        QVERIFY(!PairedProfile::fromJson(parse(json), &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPairedProfile)
#include "test_paired_profile.moc"
