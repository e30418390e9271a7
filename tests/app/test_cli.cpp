/*
 * Table-driven checks of the command-line parser. Each parse row gives arguments and the mode,
 * data folder, ports, bind address and parent address Cli::parse must return; each error row gives
 * arguments that must yield usageError with a message naming the bad token. Both --name value and
 * --name=value forms appear, options may come before or after the mode, and help wins wherever it
 * appears. A last test checks the help text mentions each mode and option.
 */
#include "cli.h"

#include <QtTest>

// Registers the mode enum with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(CliCommand::Mode)

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<CliCommand::Mode>("mode");
        QTest::addColumn<QString>("dataDir");
        QTest::addColumn<int>("apiPort");
        QTest::addColumn<int>("discoveryPort");
        QTest::addColumn<QString>("bind");
        QTest::addColumn<QString>("parentIp");
        using M = CliCommand::Mode;
        const QString any = QStringLiteral("0.0.0.0");
        QTest::newRow("nothing: the window")
            << QStringList{} << M::window << QString() << 7291 << 7292 << any << QString();
        QTest::newRow("window with a data folder")
            << QStringList{QStringLiteral("--data-dir"), QStringLiteral("/d")} << M::window
            << QStringLiteral("/d") << 7291 << 7292 << any << QString();
        // Port 0 is accepted, and both option spellings work in one list.
        QTest::newRow("window with ports")
            << QStringList{QStringLiteral("--api-port"), QStringLiteral("0"),
                           QStringLiteral("--discovery-port=0"), QStringLiteral("--bind"),
                           QStringLiteral("127.0.0.1")}
            << M::window << QString() << 0 << 0 << QStringLiteral("127.0.0.1") << QString();
        QTest::newRow("agent defaults") << QStringList{QStringLiteral("agent")} << M::agent << QString()
                                        << 7291 << 7292 << any << QString();
        QTest::newRow("agent with every option")
            << QStringList{QStringLiteral("agent"),
                           QStringLiteral("--data-dir"),
                           QStringLiteral("/x"),
                           QStringLiteral("--api-port=8001"),
                           QStringLiteral("--discovery-port"),
                           QStringLiteral("0"),
                           QStringLiteral("--bind"),
                           QStringLiteral("127.0.0.1")}
            << M::agent << QStringLiteral("/x") << 8001 << 0 << QStringLiteral("127.0.0.1") << QString();
        // The mode word may follow options; only ctl must come first, as parseErrors shows.
        QTest::newRow("options before the mode")
            << QStringList{QStringLiteral("--api-port"), QStringLiteral("9000"), QStringLiteral("agent")}
            << M::agent << QString() << 9000 << 7292 << any << QString();
        // The first word after approve-link becomes parentIp, and --data-dir still applies.
        QTest::newRow("approve-link")
            << QStringList{QStringLiteral("approve-link"), QStringLiteral("192.168.1.20"),
                           QStringLiteral("--data-dir"), QStringLiteral("/d")}
            << M::approveLink << QStringLiteral("/d") << 7291 << 7292 << any
            << QStringLiteral("192.168.1.20");
        // --help after a mode still gives help, as does the short -h alone.
        QTest::newRow("help anywhere") << QStringList{QStringLiteral("agent"), QStringLiteral("--help")}
                                       << M::help << QString() << 7291 << 7292 << any << QString();
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << M::help << QString() << 7291 << 7292
                            << any << QString();
    }
    void parse() {
        QFETCH(QStringList, args);
        QFETCH(CliCommand::Mode, mode);
        QFETCH(QString, dataDir);
        QFETCH(int, apiPort);
        QFETCH(int, discoveryPort);
        QFETCH(QString, bind);
        QFETCH(QString, parentIp);
        const CliCommand c = Cli::parse(args);
        QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
        QCOMPARE(c.mode, mode);
        // Help rows stop here; their other columns are placeholders and are not compared.
        if (mode == CliCommand::Mode::help)
            return;
        QCOMPARE(c.dataDir, dataDir);
        QCOMPARE(int(c.apiPort), apiPort);
        QCOMPARE(int(c.discoveryPort), discoveryPort);
        QCOMPARE(c.bindAddress.toString(), bind);
        QCOMPARE(c.parentIp, parentIp);
    }

    // Each row must give usageError; the second column is a piece the error message must contain,
    // usually the offending token.
    void parseErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("unknown mode") << QStringList{QStringLiteral("serve")} << QStringLiteral("serve");
        QTest::newRow("ctl after an option")
            << QStringList{QStringLiteral("--data-dir"), QStringLiteral("/tmp/q"), QStringLiteral("ctl")}
            << QStringLiteral("ctl must come first");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("agent"), QStringLiteral("--verbose")}
                                        << QStringLiteral("--verbose");
        QTest::newRow("port not a number")
            << QStringList{QStringLiteral("agent"), QStringLiteral("--api-port"), QStringLiteral("http")}
            << QStringLiteral("http");
        // 65536 is one past the largest 16-bit port; -1 in the next row is refused as well.
        QTest::newRow("port too large")
            << QStringList{QStringLiteral("agent"), QStringLiteral("--discovery-port=65536")}
            << QStringLiteral("65536");
        QTest::newRow("negative port")
            << QStringList{QStringLiteral("agent"), QStringLiteral("--api-port=-1")} << QStringLiteral("-1");
        QTest::newRow("option without value")
            << QStringList{QStringLiteral("agent"), QStringLiteral("--data-dir")}
            << QStringLiteral("--data-dir");
        // --data-dir= with nothing after the sign is refused like a bare --data-dir.
        QTest::newRow("empty value") << QStringList{QStringLiteral("agent"), QStringLiteral("--data-dir=")}
                                     << QStringLiteral("--data-dir");
        // Only IPv4 is accepted for --bind, so the IPv6 loopback fails.
        QTest::newRow("bind not IPv4")
            << QStringList{QStringLiteral("agent"), QStringLiteral("--bind"), QStringLiteral("::1")}
            << QStringLiteral("::1");
        QTest::newRow("extra agent argument")
            << QStringList{QStringLiteral("agent"), QStringLiteral("now")} << QStringLiteral("now");
        // approve-link needs an IPv4 address; a host name is refused, and port options do not
        // apply to it.
        QTest::newRow("approve-link without address")
            << QStringList{QStringLiteral("approve-link")} << QStringLiteral("IPv4");
        QTest::newRow("approve-link with a name")
            << QStringList{QStringLiteral("approve-link"), QStringLiteral("parent-pc")}
            << QStringLiteral("parent-pc");
        QTest::newRow("port option on approve-link")
            << QStringList{QStringLiteral("approve-link"), QStringLiteral("10.0.0.2"),
                           QStringLiteral("--api-port"), QStringLiteral("1")}
            << QStringLiteral("--api-port");
    }
    void parseErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, mentions);
        const CliCommand c = Cli::parse(args);
        QCOMPARE(c.mode, CliCommand::Mode::usageError);
        QVERIFY2(c.error.contains(mentions), qPrintable(c.error));
    }

    // Checks the help text names each mode and option, including scan and --cloud, which the parse
    // tables never exercise.
    void helpListsEveryMode() {
        const QString help = Cli::helpText();
        for (const char* word : {"agent", "approve-link", "ctl", "scan", "--cloud", "--data-dir", "--api-port",
                                 "--discovery-port", "--bind"})
            QVERIFY2(help.contains(QLatin1String(word)), word);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
