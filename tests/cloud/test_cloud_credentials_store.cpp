/*
 * Tests CloudCredentialsStore and CloudErrorText. The store is opened with the asynchronous
 * create() over a temporary SettingsStore plus a callback that supplies a device id; it derives
 * and saves the parent id on first open, keeps it afterwards, and stores the parent token only in
 * SecretBox-protected form, sealing a token found in the clear and treating one that cannot be
 * opened as absent. The CloudErrorText tests map CloudError values to user-facing Vietnamese texts
 * by status and message, and strip exception prefixes and the trailing uri from description
 * strings.
 */
#include "clock.h"
#include "cloud_credentials_store.h"
#include "cloud_error_text.h"
#include "coro_test.h"
#include "prefs_reload.h"
#include "secret_box.h"
#include "settings_store.h"
#include "temp_data_dir.h"

#include <QtTest>

namespace {
// Settings keys the store writes, read back directly to check what actually lands in the file.
const QString kIdKey = QStringLiteral("morvantel_parent_id");
const QString kTokenKey = QStringLiteral("morvantel_parent_token");
} // namespace

class TestCloudCredentialsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A device id is trimmed and gets a "dev_" prefix when at least 8 characters remain; otherwise
    // the id is "parent_" plus the clock's milliseconds since the epoch. For " 1234567 ", trimming
    // leaves 7 characters, so the time-based form is used.
    void identityFromDeviceIdOrTime_data() {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("expected");
        // Must equal the FakeClock instant set in the test below, or the time-based rows would not
        // match.
        const QDateTime at(QDate(2026, 2, 14), QTime(8, 0));
        const QString timeBased = QStringLiteral("parent_") + QString::number(at.toMSecsSinceEpoch());
        QTest::newRow("guid") << QStringLiteral("  1b2c3d4e-aaaa  ") << QStringLiteral("dev_1b2c3d4e-aaaa");
        QTest::newRow("exactly 8") << QStringLiteral("12345678") << QStringLiteral("dev_12345678");
        QTest::newRow("too short") << QStringLiteral(" 1234567 ") << timeBased;
        QTest::newRow("none") << QString() << timeBased;
    }
    void identityFromDeviceIdOrTime() {
        QFETCH(QString, deviceId);
        QFETCH(QString, expected);
        TempDataDir dir;
        FakeClock clock(QDateTime(QDate(2026, 2, 14), QTime(8, 0)));
        // The fake clock fixes the instant the time-based id is built from.
        ScopedClock scoped(clock);
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto store =
                co_await CloudCredentialsStore::create(dir.settings(), [deviceId] { return deviceId; });
            CO_COMPARE(store.parentId(), expected);
            // The id is saved to settings at once, not only held in memory.
            CO_COMPARE(dir.settings().getString(kIdKey).value_or(QString()), expected);
        });
    }

    // Once saved, the id is reused even when a later open gets a valid device id that would have
    // produced a different one.
    void identityNeverChanges() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto first = co_await CloudCredentialsStore::create(dir.settings(), [] { return QString(); });
            const QString id = first.parentId();
            CO_VERIFY(id.startsWith(QLatin1String("parent_")));
            auto second = co_await CloudCredentialsStore::create(
                dir.settings(), [] { return QStringLiteral("abcdefgh-1234"); });
            CO_COMPARE(second.parentId(), id);
        });
    }

    // The stored value must look protected and must not contain the plain token, while
    // parentToken() still returns the plain value.
    void tokenIsKeptOnlyProtected() {
        TempDataDir dir;
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto store = co_await CloudCredentialsStore::create(dir.settings(), [] { return QString(); });
            // A fresh store has no token.
            CO_VERIFY(!store.parentToken());
            CO_VERIFY(store.setParentToken(QStringLiteral("tok-secret-123")));
            const QString raw = dir.settings().getString(kTokenKey).value_or(QString());
            CO_VERIFY(SecretBox::looksProtected(raw));
            CO_VERIFY(!raw.contains(QLatin1String("tok-secret-123")));
            CO_COMPARE(store.parentToken().value_or(QString()), QStringLiteral("tok-secret-123"));
            store.clearParentToken();
            CO_VERIFY(!store.hasParentToken());
        });
    }

    // A plain token already in settings is rewritten in protected form during create() and still
    // reads back unchanged.
    void tokenInTheClearIsSealedOnOpen() {
        TempDataDir dir;
        dir.settings().setString(kTokenKey, QStringLiteral("old-clear-token"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto store = co_await CloudCredentialsStore::create(dir.settings(), [] { return QString(); });
            CO_VERIFY(SecretBox::looksProtected(dir.settings().getString(kTokenKey).value_or(QString())));
            CO_COMPARE(store.parentToken().value_or(QString()), QStringLiteral("old-clear-token"));
        });
    }

    // A value that carries the protected prefix but cannot be opened reads as no token, neither as
    // an error nor as the raw text.
    void unreadableTokenCountsAsNone() {
        TempDataDir dir;
        dir.settings().setString(kTokenKey, QStringLiteral("sb1:AAAA"));
        RUN_CORO([&]() -> QCoro::Task<void> {
            auto store = co_await CloudCredentialsStore::create(dir.settings(), [] { return QString(); });
            CO_VERIFY(!store.parentToken());
        });
    }

    // Keyword matching ignores case, so an upper-case message still gives the pairing text. At 404
    // a message with the pairing word is enough, but a bare "HTTP 404" falls to the general text,
    // so status alone does not choose it. Timeouts and format errors both give the network text,
    // and a 401 whose message matches nothing gives the general text.
    void formatCloudError_data() {
        QTest::addColumn<int>("status"); // 0: not an HTTP error
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const QString pairing =
            QStringLiteral("Mã 6 số không đúng hoặc máy trẻ chưa gửi mã lên máy chủ.\nTrên máy trẻ: bật "
                           "Chế độ Online, đợi 10 giây, lấy mã mới rồi thử lại.");
        const QString offline =
            QStringLiteral("Máy trẻ chưa kết nối. Mở app trên máy trẻ và bật Chế độ Online.");
        const QString network = QStringLiteral("Lỗi kết nối máy chủ. Thử lại sau vài giây.");
        const QString other =
            QStringLiteral("Không xử lý được yêu cầu. Kiểm tra mã và kết nối Internet rồi thử lại.");
        QTest::newRow("không khớp") << 400 << QStringLiteral("Mã KHÔNG KHỚP") << pairing;
        QTest::newRow("mã ghép") << 400 << QStringLiteral("Sai Mã ghép") << pairing;
        QTest::newRow("404 ghép") << 404 << QStringLiteral("404: chưa ghép") << pairing;
        QTest::newRow("404 alone") << 404 << QStringLiteral("HTTP 404") << other;
        QTest::newRow("chưa online") << 409 << QStringLiteral("Máy trẻ chưa Online") << offline;
        QTest::newRow("timeout") << 0 << QStringLiteral("No reply within 15000 ms") << network;
        QTest::newRow("json") << 0 << QStringLiteral("Invalid JSON in the reply") << network;
        QTest::newRow("401") << 401 << QStringLiteral("Unauthorized") << other;
    }
    void formatCloudError() {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        CloudError e;
        // Rows with status 0 build the error by hand: "JSON" in the message selects Kind::format,
        // anything else Kind::timeout.
        if (status > 0) {
            e = CloudError::http(status, message,
                                 QStringLiteral("https://relay.example/relay/api/v1/parent/link"));
        } else {
            e.kind = message.contains(QLatin1String("JSON")) ? CloudError::Kind::format
                                                             : CloudError::Kind::timeout;
            e.message = message;
            e.url = QStringLiteral("https://relay.example/x");
        }
        QCOMPARE(CloudErrorText::formatCloudError(e), expected);
    }

    // With no error at all, a generic connection text is returned.
    void formatCloudErrorWithoutError() {
        QCOMPARE(CloudErrorText::formatCloudError(std::nullopt),
                 QStringLiteral("Lỗi kết nối. Kiểm tra Internet và thử lại."));
    }

    // Leading "HttpException:" and "Exception:" prefixes are dropped in any case along with the
    // spaces after them, and the text is cut at ", uri = "; other exception kinds keep their
    // prefix.
    void extractMessage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("uri cut") << QStringLiteral("HttpException: Sai mã, uri = https://x/y")
                                 << QStringLiteral("Sai mã");
        QTest::newRow("both prefixes")
            << QStringLiteral("httpexception:Exception:   lỗi") << QStringLiteral("lỗi");
        QTest::newRow("other kind kept")
            << QStringLiteral("SocketException: Connection refused, uri = http://a")
            << QStringLiteral("SocketException: Connection refused");
    }
    void extractMessage() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(CloudErrorText::_extractMessage(text), expected);
    }

    // For an HTTP error, description() has the form "HttpException: <message>, uri = <url>", and
    // extracting from the CloudError itself returns only the message.
    void extractMessageOfHttpErrorIsItsMessage() {
        const CloudError e =
            CloudError::http(403, QStringLiteral("Bị chặn"), QStringLiteral("https://x/api/v1/a"));
        QCOMPARE(e.description(), QStringLiteral("HttpException: Bị chặn, uri = https://x/api/v1/a"));
        QCOMPARE(CloudErrorText::_extractMessage(e), QStringLiteral("Bị chặn"));
    }
};

QTEST_GUILESS_MAIN(TestCloudCredentialsStore)
#include "test_cloud_credentials_store.moc"
