/*
 * Checks small shared helpers one at a time: Vietnamese duration text, date keys driven by the
 * replaceable clock, OrderedJson serialization, the strict Json readers, SecretBox sealing with
 * its key file in the data directory, and AtomicFile writes. The tests share no state; those that
 * touch files each use their own TempDataDir.
 */
#include "atomic_file.h"
#include "clock.h"
#include "date_key.h"
#include "durations.h"
#include "json_read.h"
#include "ordered_json.h"
#include "secret_box.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

class TestCoreHelpers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Negative minutes clamp to zero, and whole hours omit the minutes part, so 120 gives "2 giờ"
    // while 90 gives "1 giờ 30 phút".
    void durations_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 phút");
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("0 phút");
        QTest::newRow("minutes") << qint64(45) << QStringLiteral("45 phút");
        QTest::newRow("hour") << qint64(120) << QStringLiteral("2 giờ");
        QTest::newRow("both") << qint64(90) << QStringLiteral("1 giờ 30 phút");
    }
    void durations() {
        QFETCH(qint64, minutes);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(minutes), text);
    }

    void dateKeyPadsAndFollowsClock() {
        QCOMPARE(dateKey(QDate(2026, 2, 14)), QStringLiteral("20260214"));
        // The year is padded to four digits, month and day to two.
        QCOMPARE(dateKey(QDate(987, 1, 2)), QStringLiteral("09870102"));
        FakeClock clock(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        ScopedClock scoped(clock);
        QCOMPARE(todayKey(), QStringLiteral("20261231"));
        // One second past the last second of the year rolls year, month and day over together.
        clock.advanceSecs(1);
        QCOMPARE(todayKey(), QStringLiteral("20270101"));
    }

    void orderedJsonKeepsOrderAndEscapes() {
        OrderedJson o = OrderedJson::object(
            {{QStringLiteral("z"), 1},
             {QStringLiteral("a"), QStringLiteral("Bé \"Na\"\n\x01")},
             {QStringLiteral("m"), OrderedJson::array({true, nullptr, 2.5, qint64(-7)})},
             {QStringLiteral("e"), OrderedJson::object()}});
        QCOMPARE(o.toJson(), QByteArray("{\"z\":1,\"a\":\"B\xc3\xa9 \\\"Na\\\"\\n\\u0001\",\"m\":[true,null,2.5,-7],\"e\":{}}"));
        // The Qt conversion keeps values readable by key.
        QCOMPARE(o.toQtObject().value(QStringLiteral("z")).toInt(), 1);
    }

    // optInt returns nullopt for null and missing keys but throws FormatError for a fractional
    // number or a string; optIntTruncated accepts 3.7 and yields 3. parseObject returns nothing
    // for an array or broken JSON.
    void strictReaders() {
        const QJsonObject o{{QStringLiteral("i"), 3}, {QStringLiteral("f"), 3.7}, {QStringLiteral("s"), QStringLiteral("3")},
                            {QStringLiteral("n"), QJsonValue::Null}};
        QCOMPARE(Json::optInt(o, QStringLiteral("i")), std::optional<qint64>(3));
        QCOMPARE(Json::optIntTruncated(o, QStringLiteral("f")), std::optional<qint64>(3));
        QVERIFY(!Json::optInt(o, QStringLiteral("n")));
        QVERIFY(!Json::optInt(o, QStringLiteral("missing")));
        bool threw = false;
        try {
            Json::optInt(o, QStringLiteral("f"));
        } catch (const Json::FormatError&) {
            threw = true;
        }
        QVERIFY2(threw, "a number with a fraction is not an integer");
        threw = false;
        try {
            Json::optInt(o, QStringLiteral("s"));
        } catch (const Json::FormatError&) {
            threw = true;
        }
        QVERIFY2(threw, "a text is not an integer");
        QVERIFY(!Json::parseObject("[1]"));
        QVERIFY(!Json::parseObject("{"));
        QVERIFY(Json::parseObject("{}"));
    }

    void secretBoxRoundTripAndKeyFile() {
        TempDataDir dir;
        const QString secret = QStringLiteral("s3cr3t-Bé");
        const QString sealed = SecretBox::protect(secret);
        QVERIFY(SecretBox::looksProtected(sealed));
        QVERIFY(!sealed.contains(secret));
        QVERIFY(SecretBox::protect(secret) != sealed); // fresh nonce every time
        QCOMPARE(SecretBox::unprotect(sealed), std::optional<QString>(secret));
        const QFileInfo key(dir.file(QStringLiteral("secret.key")));
        QVERIFY(key.exists());
#ifndef Q_OS_WIN
        // The key file must give no read or write access to group or others.
        QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
#endif
        // Tampered, foreign and clear values read as absent.
        // Flip one byte of the sealed data itself: editing a base64 character can land on padding bits
        // that decode to the same bytes.
        QByteArray blob = QByteArray::fromBase64(sealed.mid(4).toLatin1());
        // XOR with 0x01 flips the lowest bit of the last byte.
        blob[blob.size() - 1] = static_cast<char>(blob.at(blob.size() - 1) ^ 0x01);
        const QString tampered = QStringLiteral("sb1:") + QString::fromLatin1(blob.toBase64());
        QVERIFY(!SecretBox::unprotect(tampered));
        QVERIFY(!SecretBox::unprotect(QStringLiteral("plain")));
        // The text after the prefix is not valid base64.
        QVERIFY(!SecretBox::unprotect(QStringLiteral("sb1:!!!")));
        {
            TempDataDir other; // another user's key cannot open it
            QVERIFY(!SecretBox::unprotect(sealed));
        }
    }

    // A second write replaces the whole content, writing into the missing "sub" directory
    // succeeds, and reading a file that does not exist returns nothing.
    void atomicWriteReplacesWhole() {
        TempDataDir dir;
        const QString p = dir.file(QStringLiteral("sub/f.json"));
        QVERIFY(AtomicFile::write(p, "one"));
        QVERIFY(AtomicFile::write(p, "two"));
        QCOMPARE(AtomicFile::read(p).value_or(QByteArray()), QByteArray("two"));
        QVERIFY(!AtomicFile::read(dir.file(QStringLiteral("none"))));
    }
};

QTEST_GUILESS_MAIN(TestCoreHelpers)
#include "test_core_helpers.moc"
