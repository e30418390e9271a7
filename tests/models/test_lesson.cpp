/*
 * Qt Test cases for reading and writing LessonCatalog, LessonDetail and LessonItem. Each case
 * parses fixture JSON, reads it with fromJson and checks the defaults given to missing fields. It
 * then compares the toJson bytes and checks that a second fromJson of that output gives an equal
 * value. The unreadable cases list fields whose absence or wrong type makes the whole document
 * fail with an error message. This contrasts with the option entries, which are converted to text
 * instead.
 */
#include "lesson.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
// Malformed fixture text aborts the whole run through qFatal, so a typo in test JSON cannot pass
// silently as an empty object.
QJsonObject parse(const QByteArray& text) {
    QJsonParseError err{};
    const QJsonObject o = QJsonDocument::fromJson(text, &err).object();
    if (err.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", qPrintable(err.errorString()));
    return o;
}
} // namespace

class TestLesson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyCatalog() {
        const auto c = LessonCatalog::fromJson(QJsonObject());
        QVERIFY(c);
        QVERIFY(c->subjects().isEmpty() && c->levels().isEmpty() && c->lessons().isEmpty());
        // An empty object gives three empty lists, and toJson still writes all three keys.
        QCOMPARE(c->toJson().toJson(), QByteArray(R"({"subjects":[],"levels":[],"lessons":[]})"));
    }

    void catalogDefaultsAndWriting() {
        // The second subject has only a fractional id, and the second lesson has only an id and a
        // null subjectId, so both exercise defaults and id truncation.
        const auto c = LessonCatalog::fromJson(parse(R"({
            "subjects":[{"id":1,"name":"Toán","icon":"➗"},{"id":2.9}],
            "levels":[{"id":3,"name":"Lớp 3"}],
            "lessons":[{"id":10,"subjectId":1,"levelId":3,"title":"Cộng","description":"Phép cộng",
                        "rewardMinutes":7.9,"version":4,"itemCount":5},
                       {"id":11,"subjectId":null}]})"));
        QVERIFY(c);
        QCOMPARE(c->subjects().size(), 2);
        // Id 2.9 is read as 2. A missing icon gets a default icon, while a missing name stays
        // empty.
        QCOMPARE(c->subjects().at(1).id(), 2);
        QCOMPARE(c->subjects().at(1).name(), QString());
        QCOMPARE(c->subjects().at(1).icon(), QStringLiteral("📚"));
        const LessonSummary first = c->lessons().at(0);
        // rewardMinutes 7.9 truncates to 7.
        QCOMPARE(first.rewardMinutes(), 7);
        QCOMPARE(first.levelId(), std::optional<int>(3));
        const LessonSummary bare = c->lessons().at(1);
        // A bare lesson gets version 1, no level or subject, and zero reward minutes and item
        // count.
        QCOMPARE(bare.version(), 1);
        QVERIFY(!bare.levelId() && !bare.subjectId());
        QCOMPARE(bare.rewardMinutes(), 0);
        QCOMPARE(bare.itemCount(), 0);
        // The written form always carries every key. Absent subject and level ids come out as null
        // rather than being left out.
        QCOMPARE(
            c->toJson().toJson(),
            QStringLiteral(
                R"({"subjects":[{"id":1,"name":"Toán","icon":"➗"},{"id":2,"name":"","icon":"📚"}],)"
                R"("levels":[{"id":3,"name":"Lớp 3"}],)"
                R"("lessons":[{"id":10,"subjectId":1,"levelId":3,"title":"Cộng","description":"Phép cộng",)"
                R"("rewardMinutes":7,"version":4,"itemCount":5},)"
                R"({"id":11,"subjectId":null,"levelId":null,"title":"","description":"","rewardMinutes":0,)"
                R"("version":1,"itemCount":0}]})")
                .toUtf8());
        // Comparing the two optionals checks both that the second read succeeded and that it
        // equals the first.
        QCOMPARE(LessonCatalog::fromJson(c->toJson().toQtObject()), c);
    }

    void detailAndItems() {
        // The first item is an empty object, so it tests the item defaults. The escaped slashes in
        // mediaUrl are plain JSON escapes and read back without backslashes.
        const auto d = LessonDetail::fromJson(parse(R"({"id":7,"title":"Số đếm","items":[
            {},
            {"kind":"image","content":"Con mèo","mediaUrl":"https:\/\/cdn.example\/cat.png"},
            {"kind":"quiz","content":"2 + 1 bằng mấy","options":[3, 2.5, "4", true, null],"answer":"3"}]})"));
        QVERIFY(d);
        QCOMPARE(d->version(), 1);
        QCOMPARE(d->items().size(), 3);
        const LessonItem plain = d->items().at(0);
        // A missing kind defaults to text. Absent mediaUrl, options and answer stay empty
        // optionals and are written as null.
        QCOMPARE(plain.kind(), QStringLiteral("text"));
        QCOMPARE(plain.content(), QString());
        QVERIFY(!plain.mediaUrl() && !plain.options() && !plain.answer());
        QCOMPARE(plain.toJson().toJson(),
                 QByteArray(R"({"kind":"text","content":"","mediaUrl":null,"options":null,"answer":null})"));
        QCOMPARE(d->items().at(1).mediaUrl(),
                 std::optional<QString>(QStringLiteral("https://cdn.example/cat.png")));
        const LessonItem quiz = d->items().at(2);
        // Option entries of any scalar type become text: 2.5 becomes "2.5", true becomes "true",
        // and null becomes the text "null".
        QCOMPARE(quiz.options(), std::optional<QStringList>(QStringList{
                                     QStringLiteral("3"), QStringLiteral("2.5"), QStringLiteral("4"),
                                     QStringLiteral("true"), QStringLiteral("null")}));
        QCOMPARE(quiz.answer(), std::optional<QString>(QStringLiteral("3")));
        QCOMPARE(
            d->toJson().toJson(),
            QStringLiteral(
                "{\"id\":7,\"title\":\"Số đếm\",\"description\":\"\",\"rewardMinutes\":0,\"version\":1,"
                "\"items\":[{\"kind\":\"text\",\"content\":\"\",\"mediaUrl\":null,\"options\":null,"
                "\"answer\":null},"
                "{\"kind\":\"image\",\"content\":\"Con mèo\",\"mediaUrl\":\"https://cdn.example/cat.png\","
                "\"options\":null,\"answer\":null},"
                "{\"kind\":\"quiz\",\"content\":\"2 + 1 bằng mấy\",\"mediaUrl\":null,"
                "\"options\":[\"3\",\"2.5\",\"4\",\"true\",\"null\"],\"answer\":\"3\"}]}")
                .toUtf8());
        QCOMPARE(LessonDetail::fromJson(d->toJson().toQtObject()), d);
    }

    void unreadableDocuments_data() {
        QTest::addColumn<bool>("detail"); // false: read as a catalog
        QTest::addColumn<QByteArray>("json");
        // Ids must be present and numeric, so a missing id, a null id or an id given as text fails
        // the read. Containers of the wrong shape, and a title or version of the wrong type, fail
        // it too.
        QTest::newRow("lesson without id") << false << QByteArray(R"({"lessons":[{"title":"x"}]})");
        QTest::newRow("subject with null id") << false << QByteArray(R"({"subjects":[{"id":null}]})");
        QTest::newRow("level id as text") << false << QByteArray(R"({"levels":[{"id":"3"}]})");
        QTest::newRow("subjects not a list") << false << QByteArray(R"({"subjects":{"id":1}})");
        QTest::newRow("level not an object") << false << QByteArray(R"({"levels":[3]})");
        QTest::newRow("title as number") << false << QByteArray(R"({"lessons":[{"id":1,"title":5}]})");
        QTest::newRow("detail without id") << true << QByteArray(R"({"title":"x"})");
        QTest::newRow("items not a list") << true << QByteArray(R"({"id":1,"items":"a"})");
        QTest::newRow("item not an object") << true << QByteArray(R"({"id":1,"items":["a"]})");
        QTest::newRow("options not a list") << true << QByteArray(R"({"id":1,"items":[{"options":"a,b"}]})");
        QTest::newRow("version as text") << true << QByteArray(R"({"id":1,"version":"2"})");
    }
    void unreadableDocuments() {
        QFETCH(bool, detail);
        QFETCH(QByteArray, json);
        QString error;
        const bool read = detail ? LessonDetail::fromJson(parse(json), &error).has_value()
                                 : LessonCatalog::fromJson(parse(json), &error).has_value();
        // Every row must fail and also leave a message.
        QVERIFY(!read);
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLesson)
#include "test_lesson.moc"
