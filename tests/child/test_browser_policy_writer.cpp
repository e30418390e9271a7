/*
 * Exercises BrowserPolicyWriter against a FakeProcessRunner, so no real reg or powershell is ever
 * launched. initTestCase points TMPDIR at a private temporary directory, where the writer is
 * expected to place its policy file. init and cleanup give each test a fresh data directory, a
 * fake runner installed through ScopedProcessRunner, tools forced available, and a reset
 * remembered lock state. recordImports makes the fake read the policy file at the moment each "reg
 * import" runs, so tests compare the text each import would have seen rather than the file's final
 * content. The tests cover file encoding, the elevation fallback, the applied-state query, host
 * normalisation, and how syncForLockState skips, forces and merges imports.
 */
#include "browser_policy.h"
#include "browser_policy_reg.h"
#include "browser_policy_store.h"
#include "browser_policy_writer.h"
#include "coro_test.h"
#include "fake_process_runner.h"
#include "system_tools.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Registered so ProcessResult can be used as a QTest data column.
Q_DECLARE_METATYPE(ProcessResult)

namespace {

// Reverses the writer's encoding. It requires the UTF-16LE byte order mark and an even length,
// then joins each byte pair, low byte first, into one UTF-16 unit. Surrogate halves stay separate
// units, so the result compares directly with a QString. Any other input yields a marker text that
// cannot match a real policy, so the comparison fails visibly.
QString decodeRegFile(const QByteArray& bytes) {
    if (bytes.size() < 2 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xFE || bytes.size() % 2 != 0)
        return QStringLiteral("<not UTF-16LE with BOM>");
    QString text;
    for (qsizetype i = 2; i < bytes.size(); i += 2)
        text.append(QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8))));
    return text;
}

// Uses each url as both fields of its BrowserSite.
BrowserPolicy policyWith(bool enabled, const QStringList& urls) {
    BrowserPolicy p;
    p.enabled = enabled;
    for (const QString& url : urls)
        p.sites.append(BrowserSite{url, url});
    return p;
}

// Expected call for an unelevated import; only its arguments are compared, so the trailing -1 is
// never checked.
ProcessCall plainImport(const QString& path) {
    return ProcessCall{QStringLiteral("reg"), {QStringLiteral("import"), path}, -1};
}

} // namespace

class TestBrowserPolicyWriter : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temp;
    // TMPDIR as it was before initTestCase, put back in cleanupTestCase.
    QByteArray m_previousTmp;
    std::unique_ptr<TempDataDir> m_data;
    std::unique_ptr<FakeProcessRunner> m_runner;
    std::unique_ptr<ScopedProcessRunner> m_scopedRunner;

    // What each "reg import" saw in the policy file at the moment it ran.
    QStringList m_importedTexts;

    // Expected location of the writer's policy file, inside the TMPDIR chosen by initTestCase.
    QString policyFile() const { return m_temp->filePath(QStringLiteral("quendoral_web_policy.reg")); }

    // Saves through a BrowserPolicyStore on the test's data directory, which is where
    // syncForLockState is expected to read the policy from.
    void storePolicy(const BrowserPolicy& policy) {
        RUN_CORO([&]() -> QCoro::Task<void> {
            BrowserPolicyStore store = co_await BrowserPolicyStore::create(m_data->settings());
            CO_VERIFY(co_await store.save(policy));
        });
    }

    // force defaults to false, so a repeated call with an unchanged lock state is expected to
    // import nothing.
    void sync(bool locked, bool force = false) {
        RUN_CORO(
            [&]() -> QCoro::Task<void> { co_await BrowserPolicyWriter::syncForLockState(locked, force); });
    }

    // Answers every "reg import" with exit code 0 and keeps the file's text.
    void recordImports() {
        // An unreadable file is recorded as an empty string, so the number of recorded texts still
        // matches the number of imports.
        m_runner->handler = [this](const ProcessCall& call) {
            if (call.program == QLatin1String("reg") && call.arguments.value(0) == QLatin1String("import")) {
                QFile f(call.arguments.value(1));
                m_importedTexts.append(f.open(QIODevice::ReadOnly) ? decodeRegFile(f.readAll()) : QString());
            }
            return FakeProcessRunner::exited(0);
        };
    }

private Q_SLOTS:
    void initTestCase() {
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_previousTmp = qgetenv("TMPDIR");
        // The writer's policy path follows TMPDIR, as policyFileIsInTheTemporaryFolder and
        // unwritableFileImportsNothing show, so every file this suite creates lands in m_temp.
        qputenv("TMPDIR", m_temp->path().toLocal8Bit());
    }
    void cleanupTestCase() {
        qputenv("TMPDIR", m_previousTmp);
        m_temp.reset();
    }
    void init() {
        // Deletes any file left by the previous test, so existence and content checks see only
        // this test's writes.
        QFile::remove(policyFile());
        m_data = std::make_unique<TempDataDir>();
        m_runner = std::make_unique<FakeProcessRunner>();
        m_scopedRunner = std::make_unique<ScopedProcessRunner>(*m_runner);
        m_importedTexts.clear();
        // Overrides the tool check whatever the host system is; cleanup passes nullopt to drop the
        // override.
        SystemTools::setWindowsToolsAvailable(true);
        // The remembered state would otherwise carry over between tests and could suppress a
        // test's first sync.
        BrowserPolicyWriter::resetLastApplied();
    }
    void cleanup() {
        SystemTools::setWindowsToolsAvailable(std::nullopt);
        BrowserPolicyWriter::resetLastApplied();
        // The scoped runner is released before the fake it was built on.
        m_scopedRunner.reset();
        m_runner.reset();
        m_data.reset();
    }

    void policyFileIsInTheTemporaryFolder() {
        QCOMPARE(BrowserPolicyWriter::policyFilePath(), QDir::toNativeSeparators(policyFile()));
    }

    // The expected bytes are the byte order mark followed by each UTF-16 unit, low byte first,
    // with both halves of the surrogate pair written unchanged. An empty string encodes to the
    // mark alone.
    void encodingIsUtf16LittleEndianWithMark() {
        const QByteArray bytes =
            BrowserPolicyWriter::encodeRegFile(QStringLiteral("A\r\n\u1EA1") + QChar(0xD83D) + QChar(0xDE00));
        QCOMPARE(bytes, QByteArray::fromHex("fffe41000d000a00a11e3dd800de"));
        QCOMPARE(BrowserPolicyWriter::encodeRegFile(QString()), QByteArray::fromHex("fffe"));
    }

    void plainImportWritesTheFileAndSucceeds() {
        m_runner->fallback = FakeProcessRunner::exited(0);
        const QString text = BrowserPolicyReg::allowText({QStringLiteral("vnexpress.net")});
        RUN_CORO([&]() -> QCoro::Task<void> { CO_VERIFY(co_await BrowserPolicyWriter::_importReg(text)); });
        QFile f(policyFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.left(2), QByteArray("\xFF\xFE"));
        // Two bytes for the mark plus two per UTF-16 unit; for example, a 100-unit text gives 202
        // bytes.
        QCOMPARE(bytes.size(), 2 + 2 * text.size());
        QCOMPARE(decodeRegFile(bytes), text);
        QCOMPARE(m_runner->calls.size(), 1);
        QCOMPARE(m_runner->calls[0].program, QStringLiteral("reg"));
        QCOMPARE(m_runner->calls[0].arguments, plainImport(policyFile()).arguments);
    }

    void failedPlainImportFallsBackToElevation_data() {
        QTest::addColumn<ProcessResult>("plain");
        QTest::addColumn<ProcessResult>("powershell");
        QTest::addColumn<bool>("expected");
        QTest::newRow("access denied")
            << FakeProcessRunner::exited(1) << FakeProcessRunner::exited(0) << true;
        QTest::newRow("reg missing") << FakeProcessRunner::notStarted() << FakeProcessRunner::exited(0)
                                     << true;
        // Windows does not say whether the prompt was accepted; only PowerShell ending counts.
        QTest::newRow("prompt declined")
            << FakeProcessRunner::exited(1) << FakeProcessRunner::exited(1) << true;
        QTest::newRow("no powershell")
            << FakeProcessRunner::exited(1) << FakeProcessRunner::notStarted() << false;
    }
    // The fake hands out the queued results in call order: the first to the plain reg import, the
    // second to the PowerShell attempt. The import counts as done whenever PowerShell starts,
    // whatever its exit code; only a launch failure gives false.
    void failedPlainImportFallsBackToElevation() {
        QFETCH(ProcessResult, plain);
        QFETCH(ProcessResult, powershell);
        QFETCH(bool, expected);
        m_runner->results.enqueue(plain);
        m_runner->results.enqueue(powershell);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const bool ok = co_await BrowserPolicyWriter::_importReg(BrowserPolicyReg::removalText());
            CO_COMPARE(ok, expected);
        });
        QCOMPARE(m_runner->calls.size(), 2);
        QCOMPARE(m_runner->calls[0].program, QStringLiteral("reg"));
        QCOMPARE(m_runner->calls[1].program, QStringLiteral("powershell"));
        // The path is in native separators, wrapped in double quotes inside a single-quoted
        // PowerShell string.
        const QString command =
            QStringLiteral("Start-Process -Verb RunAs -WindowStyle Hidden -FilePath 'reg.exe' "
                           "-ArgumentList 'import','\"") +
            QDir::toNativeSeparators(policyFile()) + QStringLiteral("\"'");
        QCOMPARE(m_runner->calls[1].arguments,
                 (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-Command"), command}));
    }

    // The apostrophe is doubled, which is PowerShell's escape inside single quotes, so the path
    // stays one argument.
    void elevatedCommandKeepsAQuotedPathWhole() {
        QCOMPARE(
            BrowserPolicyWriter::elevatedImportCommand(QStringLiteral("C:\\Users\\D'Arcy\\Temp\\p.reg")),
            QStringLiteral("Start-Process -Verb RunAs -WindowStyle Hidden -FilePath 'reg.exe' -ArgumentList "
                           "'import','\"C:\\Users\\D''Arcy\\Temp\\p.reg\"'"));
    }

    // TMPDIR now names a plain file, so the writer cannot create its policy file there. It must
    // return false without running reg at all.
    void unwritableFileImportsNothing() {
        const QString blocker = m_temp->filePath(QStringLiteral("blocker"));
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", blocker.toLocal8Bit());
        m_runner->fallback = FakeProcessRunner::exited(0);
        RUN_CORO([&]() -> QCoro::Task<void> {
            const bool ok = co_await BrowserPolicyWriter::_importReg(BrowserPolicyReg::removalText());
            CO_VERIFY(!ok);
        });
        // Restored before the assertion, so a failing check below does not leave TMPDIR pointing
        // at the file for later tests.
        qputenv("TMPDIR", saved);
        QVERIFY(m_runner->calls.isEmpty());
    }

    // With tools reported unavailable, every entry point gives up, so nothing is run and no file
    // is written. The sync still records the wanted state, true here for a locked, enabled policy
    // with one site.
    void withoutRegToolNothingIsWrittenOrRun() {
        SystemTools::setWindowsToolsAvailable(false);
        m_runner->fallback = FakeProcessRunner::exited(0);
        storePolicy(policyWith(true, {QStringLiteral("a.com")}));
        RUN_CORO([&]() -> QCoro::Task<void> {
            CO_VERIFY(!(co_await BrowserPolicyWriter::_importReg(BrowserPolicyReg::removalText())));
            CO_VERIFY(!(co_await BrowserPolicyWriter::clear()));
            CO_VERIFY(!(co_await BrowserPolicyWriter::isApplied()));
            co_await BrowserPolicyWriter::syncForLockState(true, true);
        });
        QVERIFY(m_runner->calls.isEmpty());
        QVERIFY(!QFile::exists(policyFile()));
        QCOMPARE(BrowserPolicyWriter::lastApplied(), std::optional<bool>(true));
    }

    // Every row expects exactly one reg query. Only exit code 0 counts as applied, and a reg that
    // cannot start reads as not applied.
    void isAppliedQueriesChromeBlocklist_data() {
        QTest::addColumn<ProcessResult>("answer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("key exists") << FakeProcessRunner::exited(0) << true;
        QTest::newRow("no key") << FakeProcessRunner::exited(1) << false;
        QTest::newRow("reg missing") << FakeProcessRunner::notStarted() << false;
    }
    void isAppliedQueriesChromeBlocklist() {
        QFETCH(ProcessResult, answer);
        QFETCH(bool, expected);
        m_runner->fallback = answer;
        RUN_CORO([&]() -> QCoro::Task<void> {
            const bool applied = co_await BrowserPolicyWriter::isApplied();
            CO_COMPARE(applied, expected);
        });
        QCOMPARE(m_runner->calls.size(), 1);
        QCOMPARE(m_runner->calls[0].program, QStringLiteral("reg"));
        QCOMPARE(m_runner->calls[0].arguments,
                 (QStringList{QStringLiteral("query"),
                              QStringLiteral("HKLM\\SOFTWARE\\Policies\\Google\\Chrome\\URLBlocklist")}));
    }

    void applyWritesTheAllowListForTheHosts() {
        recordImports();
        const BrowserPolicy policy = policyWith(true, {QStringLiteral("hocmai.vn"),
                                                       QStringLiteral("https://www.Khan-Academy.org/math"),
                                                       QStringLiteral("hocmai.vn/lop5")});
        RUN_CORO([&]() -> QCoro::Task<void> { CO_VERIFY(co_await BrowserPolicyWriter::apply(policy)); });
        QCOMPARE(m_importedTexts, QStringList{BrowserPolicyReg::allowText(
                                      {QStringLiteral("hocmai.vn"), QStringLiteral("khan-academy.org")})});
        const QString text = m_importedTexts.value(0);
        QVERIFY(text.contains(QStringLiteral("\"1\"=\"hocmai.vn\"\n\"2\"=\"*.hocmai.vn\"\n"
                                             "\"3\"=\"khan-academy.org\"\n\"4\"=\"*.khan-academy.org\"\n")));
        QVERIFY(!text.contains(QStringLiteral("\"5\"=")));
        // Applying does not change what synchronisation remembers.
        QCOMPARE(BrowserPolicyWriter::lastApplied(), std::optional<bool>());
    }

    // Any policy that yields no host imports the removal text instead of an empty allow list. That
    // covers a disabled policy, one with no sites, and one with only blank or scheme-only urls.
    void applyWithoutHostsRemoves_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("disabled") << false << QStringList{QStringLiteral("a.com")};
        QTest::newRow("no sites") << true << QStringList{};
        QTest::newRow("only blank urls")
            << true << QStringList{QStringLiteral("  "), QStringLiteral("https://")};
    }
    void applyWithoutHostsRemoves() {
        QFETCH(bool, enabled);
        QFETCH(QStringList, urls);
        recordImports();
        RUN_CORO([&]() -> QCoro::Task<void> {
            CO_VERIFY(co_await BrowserPolicyWriter::apply(policyWith(enabled, urls)));
        });
        QCOMPARE(m_importedTexts, QStringList{BrowserPolicyReg::removalText()});
    }

    // Only a locked, enabled policy with at least one host wants the allow list; every other row
    // wants removal. lastApplied holds that wanted state after the sync.
    void syncFollowsTheLockState_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("wanted");
        const QStringList two{QStringLiteral("a.com"), QStringLiteral("http://www.B.com/x")};
        QTest::newRow("locked with sites") << true << two << true << true;
        QTest::newRow("unlocked with sites") << true << two << false << false;
        QTest::newRow("locked, empty list") << true << QStringList{} << true << false;
        QTest::newRow("locked, disabled") << false << two << true << false;
    }
    void syncFollowsTheLockState() {
        QFETCH(bool, enabled);
        QFETCH(QStringList, urls);
        QFETCH(bool, locked);
        QFETCH(bool, wanted);
        recordImports();
        storePolicy(policyWith(enabled, urls));
        sync(locked);
        const QString expected =
            wanted ? BrowserPolicyReg::allowText({QStringLiteral("a.com"), QStringLiteral("b.com")})
                   : BrowserPolicyReg::removalText();
        QCOMPARE(m_importedTexts, QStringList{expected});
        QCOMPARE(BrowserPolicyWriter::lastApplied(), std::optional<bool>(wanted));
    }

    // After the first sync, a repeat with the same lock state imports nothing. The first unlock
    // imports removal once, and the two later unlocks are skipped.
    void repeatedUnlockingImportsRemovalOnce() {
        recordImports();
        storePolicy(policyWith(true, {QStringLiteral("a.com")}));
        sync(true);
        QCOMPARE(m_importedTexts.size(), 1);
        sync(true);
        QCOMPARE(m_importedTexts.size(), 1);
        sync(false);
        sync(false);
        sync(false);
        QCOMPARE(m_importedTexts, (QStringList{BrowserPolicyReg::allowText({QStringLiteral("a.com")}),
                                               BrowserPolicyReg::removalText()}));
        QCOMPARE(BrowserPolicyWriter::lastApplied(), std::optional<bool>(false));
        // Forcing writes again even though nothing changed (start-up, a saved policy).
        sync(false, true);
        QCOMPARE(m_importedTexts.size(), 3);
        QCOMPARE(m_importedTexts.last(), BrowserPolicyReg::removalText());
    }

    void overlappingUnlocksImportOnce() {
        // Both evaluations arrive while the first import still waits for "reg".
        recordImports();
        // Each fake call waits 50 ms, so the first import is still pending when the second sync
        // starts. The test expects a single removal import from both syncs.
        m_runner->delayMs = 50;
        storePolicy(policyWith(true, {QStringLiteral("a.com")}));
        RUN_CORO([&]() -> QCoro::Task<void> {
            // Both syncs are started before either is awaited.
            auto first = BrowserPolicyWriter::syncForLockState(false);
            auto second = BrowserPolicyWriter::syncForLockState(false);
            co_await first;
            co_await second;
        });
        QCOMPARE(m_importedTexts, QStringList{BrowserPolicyReg::removalText()});
    }

    // A changed saved policy alone triggers no import while the lock state stays the same; only
    // the forced sync writes the new list.
    void savedPolicyChangeIsWrittenWhenForced() {
        recordImports();
        storePolicy(policyWith(true, {QStringLiteral("a.com")}));
        sync(true);
        storePolicy(policyWith(true, {QStringLiteral("a.com"), QStringLiteral("c.org")}));
        sync(true);
        QCOMPARE(m_importedTexts.size(), 1);
        sync(true, true);
        QCOMPARE(m_importedTexts.last(),
                 BrowserPolicyReg::allowText({QStringLiteral("a.com"), QStringLiteral("c.org")}));
    }

    // clear imports the removal text even though the previous sync applied the allow list for a
    // locked state.
    void clearRemovesEvenWhileLocked() {
        recordImports();
        storePolicy(policyWith(true, {QStringLiteral("a.com")}));
        sync(true);
        RUN_CORO([&]() -> QCoro::Task<void> { CO_VERIFY(co_await BrowserPolicyWriter::clear()); });
        QCOMPARE(m_importedTexts.last(), BrowserPolicyReg::removalText());
    }
};

QTEST_GUILESS_MAIN(TestBrowserPolicyWriter)
#include "test_browser_policy_writer.moc"
