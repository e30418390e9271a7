/*
 * Tests LessonCacheStore, which keeps the lesson catalog under one settings key and each lesson's
 * detail under a key of its own per id, all as JSON text. Saves are checked by reading through a
 * second SettingsStore on the same file. A newer detail replaces the older one under the same id.
 * Damaged, mistyped or wrongly shaped entries read as empty optionals rather than failing.
 */
#include "coro_test.h"
#include "lesson_cache_store.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
// Fills the id and version into a fixed JSON template. The optional is dereferenced without a
// check, so the template has to parse.
LessonDetail detail(int id, int version) {
    return *LessonDetail::fromJson(
        QJsonDocument::fromJson(
            QStringLiteral(
                R"({"id":%1,"version":%2,"title":"Bài","items":[{"kind":"quiz","options":["a","b"],"answer":"a"}]})")
                .arg(id)
                .arg(version)
                .toUtf8())
            .object());
}
} // namespace

class TestLessonCacheStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void savesAndLoadsUnderTheirKeys() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            LessonCacheStore store = co_await LessonCacheStore::create();
            CO_VERIFY(!store.loadCatalog());
            CO_VERIFY(!store.loadDetail(42));
            const auto catalog = LessonCatalog::fromJson(
                QJsonDocument::fromJson(
                    R"({"levels":[{"id":1,"name":"Lớp 1"}],"lessons":[{"id":42,"levelId":1}]})")
                    .object());
            CO_VERIFY(catalog);
            CO_VERIFY(co_await store.saveCatalog(*catalog));
            const LessonDetail first = detail(42, 1);
            CO_VERIFY(co_await store.saveDetail(first));
            CO_COMPARE(dir.settings().getString(QStringLiteral("morvantel_lesson_catalog")),
                       std::optional<QString>(QString::fromUtf8(catalog->toJson().toJson())));
            CO_VERIFY(dir.settings().containsKey(QStringLiteral("morvantel_lesson_detail_42")));

            // Reopening over a separate SettingsStore proves that both saves reached the file.
            SettingsStore again(dir.settings().filePath());
            LessonCacheStore reopened(again);
            CO_COMPARE(reopened.loadCatalog(), catalog);
            CO_COMPARE(reopened.loadDetail(42), std::optional<LessonDetail>(first));
            // A lesson that was never saved reads as none, even when other details exist.
            CO_VERIFY(!reopened.loadDetail(43));

            // The same id with version 2 overwrites the entry, and the next load returns version
            // 2.
            const LessonDetail newer = detail(42, 2);
            CO_VERIFY(co_await store.saveDetail(newer));
            CO_COMPARE(store.loadDetail(42)->version(), 2);
        });
    }

    // Each row's text is written under both the detail key and the catalog key. The "no id" row
    // has no id either at the top level or in its lesson item.
    void damagedEntriesReadAsNone_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("not json") << QStringLiteral("{\"id\":");
        QTest::newRow("an array") << QStringLiteral("[]");
        QTest::newRow("no id") << QStringLiteral(R"({"title":"x","lessons":[{"title":"x"}]})");
    }
    void damagedEntriesReadAsNone() {
        QFETCH(QString, text);
        TempDataDir dir;
        dir.settings().setString(LessonCacheStore::detailKey(5), text);
        dir.settings().setString(LessonCacheStore::catalogKey(), text);
        LessonCacheStore store(dir.settings());
        QVERIFY(!store.loadDetail(5));
        QVERIFY(!store.loadCatalog());
        // An integer stored under the catalog key, instead of text, also reads as none.
        dir.settings().setInt(LessonCacheStore::catalogKey(), 5);
        QVERIFY(!store.loadCatalog());
    }
};

QTEST_GUILESS_MAIN(TestLessonCacheStore)
#include "test_lesson_cache_store.moc"
