#include "program_run.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace TestLib;

namespace {

// The parent's side: `quendoral ctl` in its own data folder, talking to an agent on loopback.
class Parent final {
public:
    Parent(const QTemporaryDir& dir, quint16 agentPort) : m_run(dir), m_port(agentPort) {
        // A fallback token the agent does not know: only the secret received by "link" can open the agent.
        m_run.setEnv(QStringLiteral("QUENDORAL_FALLBACK_LAN_TOKEN"), QStringLiteral("0123456789abcdef"));
    }

    QStringList base() const {
        return {QStringLiteral("ctl"),  QStringLiteral("--data-dir"), m_run.dataDir(),
                QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                QString::number(m_port)};
    }

    void start(const QStringList& words) { m_run.start(base() + words); }
    bool wait(int timeoutMs = 60000) { return m_run.waitFinished(timeoutMs); }

    // Runs one command to its end; the exit code, or -1 when it did not end.
    int run(const QStringList& words) {
        if (!m_run.runToEnd(base() + words))
            return -1;
        return exitCode();
    }
    int exitCode() { return m_run.process().exitCode(); }

    QJsonObject json(const QStringList& words) {
        const int code = run(QStringList{QStringLiteral("--json")} + words);
        if (code != 0)
            qWarning().noquote() << "ctl" << words << "exit" << code << out() << err();
        return QJsonDocument::fromJson(out().toUtf8()).object();
    }

    QString out() const { return m_run.out(); }
    QString err() const { return m_run.err(); }
    QString dataDir() const { return m_run.dataDir(); }

private:
    ProgramRun m_run;
    quint16 m_port;
};

} // namespace

class TestCtlAgent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The parent's whole day with one child PC, from the terminal.
    void consoleDrivesARealAgent() {
        QTemporaryDir childDir;
        QTemporaryDir parentDir;
        ProgramRun agent(childDir);
        QVERIFY(agent.startAgent());
        Parent parent(parentDir, agent.apiPort);

        // Before linking the agent refuses the parent: it knows neither a secret nor this fallback token.
        QCOMPARE(parent.run({QStringLiteral("status")}), 1);

        // link: waits for the child's confirmation, which comes from approve-link on the child's side.
        parent.start({QStringLiteral("link")});
        QVERIFY(waitUntil([&] { return parent.out().contains(QStringLiteral("Waiting")); }, 20000));
        ProgramRun approve(childDir);
        QVERIFY(approve.runToEnd(
            {QStringLiteral("approve-link"), QStringLiteral("127.0.0.1"), QStringLiteral("--data-dir"),
             agent.dataDir()}));
        QCOMPARE(approve.process().exitCode(), 0);
        QVERIFY(parent.wait());
        QCOMPARE(parent.exitCode(), 0);
        QVERIFY2(parent.out().contains(QStringLiteral("Linked")), qPrintable(parent.out()));
        {
            // The received secret is kept sealed, never in readable form.
            QFile settings(parent.dataDir() + QStringLiteral("/settings.json"));
            QVERIFY(settings.open(QIODevice::ReadOnly));
            const QJsonObject stored = QJsonDocument::fromJson(settings.readAll()).object();
            const QString key = QStringLiteral("morvantel_ctl_lan_secret:127.0.0.1:%1").arg(agent.apiPort);
            QVERIFY2(stored.value(key).toString().startsWith(QStringLiteral("sb1:")),
                     qPrintable(stored.value(key).toString()));
        }

        QJsonObject status = parent.json({QStringLiteral("status")});
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(true), false);
        QCOMPARE(status.value(QStringLiteral("childName")).toString(), QStringLiteral("Bé"));

        QCOMPARE(parent.run({QStringLiteral("lock")}), 0);
        QCOMPARE(parent.out().trimmed(), QStringLiteral("Đã khóa thiết bị."));
        status = parent.json({QStringLiteral("status")});
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(), true);

        QCOMPARE(parent.run({QStringLiteral("unlock"), QStringLiteral("--minutes"), QStringLiteral("15")}), 0);
        QCOMPARE(parent.out().trimmed(), QStringLiteral("Đã mở khóa, +15 phút."));
        status = parent.json({QStringLiteral("status")});
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(true), false);

        // Rules: only the limit changes, everything else comes back as it was stored.
        const QJsonObject before = parent.json({QStringLiteral("rules"), QStringLiteral("get")});
        QVERIFY(before.contains(QStringLiteral("dailyLimitMinutes")));
        QVERIFY(before.value(QStringLiteral("dailyLimitMinutes")).toInt() != 37);
        QCOMPARE(parent.run({QStringLiteral("limit"), QStringLiteral("37")}), 0);
        QJsonObject after = parent.json({QStringLiteral("rules"), QStringLiteral("get")});
        QCOMPARE(after.value(QStringLiteral("dailyLimitMinutes")).toInt(), 37);
        after.insert(QStringLiteral("dailyLimitMinutes"), before.value(QStringLiteral("dailyLimitMinutes")));
        QCOMPARE(after, before);

        // rules set FILE round trip: what was read is accepted back unchanged.
        const QString rulesFile = parentDir.filePath(QStringLiteral("rules.json"));
        {
            QFile f(rulesFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QJsonObject edited = before;
            edited.insert(QStringLiteral("dailyLimitMinutes"), 45);
            f.write(QJsonDocument(edited).toJson());
        }
        QCOMPARE(parent.run({QStringLiteral("rules"), QStringLiteral("set"), rulesFile}), 0);
        QCOMPARE(parent.json({QStringLiteral("rules"), QStringLiteral("get")})
                     .value(QStringLiteral("dailyLimitMinutes"))
                     .toInt(),
                 45);

        // Homework holds the lock until the parent approves it.
        QCOMPARE(parent.run({QStringLiteral("homework"), QStringLiteral("set"), QStringLiteral("Làm 10 bài toán"),
                             QStringLiteral("--deadline"), QStringLiteral("30")}),
                 0);
        status = parent.json({QStringLiteral("status")});
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(), true);
        QVERIFY2(status.value(QStringLiteral("lockReasonText")).toString().contains(QStringLiteral("Bài tập")),
                 qPrintable(status.value(QStringLiteral("lockReasonText")).toString()));
        const QJsonObject homework = parent.json({QStringLiteral("homework")});
        QCOMPARE(homework.value(QStringLiteral("content")).toString(), QStringLiteral("Làm 10 bài toán"));
        QCOMPARE(parent.run({QStringLiteral("homework"), QStringLiteral("approve")}), 0);
        QCOMPARE(parent.out().trimmed(), QStringLiteral("Đã duyệt — máy trẻ được mở."));
        status = parent.json({QStringLiteral("status")});
        QCOMPARE(status.value(QStringLiteral("isLocked")).toBool(true), false);

        // PIN: too short is the child's refusal (exit 1), four digits are stored.
        QCOMPARE(parent.run({QStringLiteral("pin"), QStringLiteral("12")}), 1);
        QCOMPARE(parent.run({QStringLiteral("pin"), QStringLiteral("4321")}), 0);
        QCOMPARE(parent.out().trimmed(), QStringLiteral("Đã đặt mật khẩu bảo vệ — máy trẻ đã khóa."));

        // The agent survived all of it and still answers.
        QCOMPARE(agent.process().state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestCtlAgent)
#include "test_ctl_agent.moc"
