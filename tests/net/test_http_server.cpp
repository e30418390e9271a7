/*
 * Drives the HTTP server end to end over real localhost sockets using a client that writes raw
 * bytes and parses replies, so malformed, pipelined and partial input can be sent. Each test
 * starts a server on a free port with echoHandler, whose JSON reply reports what the connection
 * layer parsed. The test then checks the status, the headers and when the connection closes. The
 * cases cover keep-alive and pipelining order, HEAD and 100-continue handling, and size and syntax
 * limits that must answer with JSON errors. They also cover idle and connection-count limits,
 * handler exceptions and recovery from descriptor exhaustion, and the last test checks route key
 * matching without a socket.
 */
#include "coro_test.h"
#include "http_server.h"
#include "raw_http_client.h"
#include "router.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>
#include <memory>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <QDir>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {
// Echoes what the connection layer parsed. "/slow" answers after a wait so that ordering can be checked,
// "/throw" fails inside the handler.
QCoro::Task<HttpReply> echoHandler(HttpRequest r) {
    // Suspending for 150 ms lets later pipelined requests be parsed and finish first, so replies
    // can only come out in request order if the server keeps that order.
    if (r.path == QLatin1String("/slow"))
        co_await QCoro::sleepFor(150ms);
    // The exception leaves the coroutine, and the server is expected to turn it into a 500 reply
    // whose error text contains the message.
    if (r.path == QLatin1String("/throw"))
        throw std::runtime_error("boom");
    QJsonObject o;
    o.insert(QStringLiteral("method"), QString::fromLatin1(r.method));
    o.insert(QStringLiteral("path"), r.path);
    o.insert(QStringLiteral("query"), r.query);
    o.insert(QStringLiteral("x"), r.queryItem(QStringLiteral("x")).value_or(QStringLiteral("<none>")));
    o.insert(QStringLiteral("bodySize"), static_cast<qint64>(r.body.size()));
    // Only the first 100 body bytes are echoed so that the 1 MiB body gives a small reply, while
    // bodySize still reports the full length.
    o.insert(QStringLiteral("body"), QString::fromUtf8(r.body.left(100)));
    o.insert(QStringLiteral("peer"), r.peerIp());
    // The name is looked up in lower case while the test sends it in upper case, so header lookup
    // must ignore case.
    o.insert(QStringLiteral("token"), QString::fromUtf8(r.header("x-morvantel-token").value_or("<none>")));
    co_return HttpReply{200, QJsonDocument(o).toJson(QJsonDocument::Compact)};
}

// Port 0 lets the system pick a free port, which the tests read back with serverPort(). A failed
// listen returns null, which the callers' QVERIFY turns into a failure.
std::unique_ptr<HttpServer> startServer(HttpLimits limits = {}) {
    auto server = std::make_unique<HttpServer>(&echoHandler, limits);
    if (!server->listen(QHostAddress::LocalHost, 0))
        return nullptr;
    return server;
}

// Every reply, errors included, must carry the UTF-8 JSON content type, the wildcard CORS header
// and a body that parses to a JSON object.
bool isJsonReply(const RawHttpResponse& r) {
    return r.header("Content-Type") == "application/json; charset=utf-8" &&
           r.header("Access-Control-Allow-Origin") == "*" && QJsonDocument::fromJson(r.body).isObject();
}
} // namespace

class TestHttpServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The method is sent in lower case and must reach the handler upper-cased. The path is split
    // from the query, which stays percent-encoded, and the peer is the loopback address the server
    // listens on.
    void parsesRequestAndAnswersJson() {
        auto server = startServer();
        QVERIFY(server);
        RawHttpClient c;
        QVERIFY(c.connectTo(server->serverPort()));
        c.send(RawHttpClient::request("post", "/echo?x=a%20b&y=2", {"X-MORVANTEL-TOKEN: abc"}, "{\"k\":1}"));
        const auto r = c.readResponse();
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QVERIFY(isJsonReply(*r));
        const QJsonObject o = r->json();
        QCOMPARE(o.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(o.value(QStringLiteral("path")).toString(), QStringLiteral("/echo"));
        QCOMPARE(o.value(QStringLiteral("query")).toString(), QStringLiteral("x=a%20b&y=2"));
        QCOMPARE(o.value(QStringLiteral("x")).toString(), QStringLiteral("a b"));
        QCOMPARE(o.value(QStringLiteral("body")).toString(), QStringLiteral("{\"k\":1}"));
        QCOMPARE(o.value(QStringLiteral("peer")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(o.value(QStringLiteral("token")).toString(), QStringLiteral("abc"));
    }

    // No method is refused as unknown; any token is passed on upper-cased.
    void anyMethodTokenIsPassedUpperCased_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("seen");
        QTest::newRow("lower get") << QByteArray("get") << QStringLiteral("GET");
        QTest::newRow("mixed") << QByteArray("DeLeTe") << QStringLiteral("DELETE");
        QTest::newRow("unknown token") << QByteArray("purge") << QStringLiteral("PURGE");
    }
    void anyMethodTokenIsPassedUpperCased() {
        QFETCH(QByteArray, sent);
        QFETCH(QString, seen);
        auto server = startServer();
        QVERIFY(server);
        RawHttpClient c;
        QVERIFY(c.connectTo(server->serverPort()));
        c.send(RawHttpClient::request(sent, "/m"));
        const auto r = c.readResponse();
        QVERIFY(r);
        QCOMPARE(r->json().value(QStringLiteral("method")).toString(), seen);
    }

    // Each of three requests on one socket gets a keep-alive reply, and a server count of one
    // connection shows the socket was reused rather than reopened.
    void keepAliveServesSeveralRequestsOnOneSocket() {
        auto server = startServer();
        QVERIFY(server);
        RawHttpClient c;
        QVERIFY(c.connectTo(server->serverPort()));
        for (int i = 0; i < 3; ++i) {
            c.send(RawHttpClient::request("GET", "/n?x=" + QByteArray::number(i)));
            const auto r = c.readResponse();
            QVERIFY(r);
            QCOMPARE(r->header("Connection"), QByteArray("keep-alive"));
            QCOMPARE(r->json().value(QStringLiteral("x")).toString(), QString::number(i));
        }
        QVERIFY(c.isConnected());
        QCOMPARE(server->connectionCount(), 1);
    }

    // All four requests go out in one write, and the POST body in the middle checks that the
    // server stops reading it at its length so the next request starts right after.
    void pipelinedRequestsAreAnsweredInOrder() {
        auto server = startServer();
        QVERIFY(server);
        RawHttpClient c;
        QVERIFY(c.connectTo(server->serverPort()));
        // The first request takes longest; its reply must still come first.
        c.send(RawHttpClient::request("GET", "/slow?x=1") + RawHttpClient::request("GET", "/fast?x=2") +
               RawHttpClient::request("POST", "/fast?x=3", {}, "abc") +
               RawHttpClient::request("GET", "/slow?x=4"));
        // x numbers the requests, so reply i must carry x equal to i.
        for (int i = 1; i <= 4; ++i) {
            const auto r = c.readResponse();
            QVERIFY2(r, qPrintable(QStringLiteral("reply %1 missing").arg(i)));
            QCOMPARE(r->json().value(QStringLiteral("x")).toString(), QString::number(i));
        }
    }

    // Both an explicit Connection: close and an HTTP/1.0 request without keep-alive must get a
    // close header, and the server must then close the socket.
    void connectionCloseAndHttp10EndTheConnection_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("Connection: close") << RawHttpClient::request("GET", "/c", {"Connection: close"});
        QTest::newRow("HTTP/1.0") << QByteArray("GET /c HTTP/1.0\r\n\r\n");
    }
    void connectionCloseAndHttp10EndTheConnection() {
        QFETCH(QByteArray, raw);
        auto server = startServer();
        QVERIFY(server);
        RawHttpClient c;
        QVERIFY(c.connectTo(server->serverPort()));
        c.send(raw);
        const auto r = c.readResponse();
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->header("Connection"), QByteArray("close"));
        QVERIFY(c.waitClosed());
    }

    void headReplyHasNoBody() {
        auto server = startServer();
        QVERIFY(server);
        RawHttpClient c;
        QVERIFY(c.connectTo(server->serverPort()));
        c.send(RawHttpClient::request("HEAD", "/h") + RawHttpClient::request("GET", "/g?x=after"));
        // Were the HEAD body written, it would be read as the start of the next reply.
        const auto head = c.readResponse(5000, true);
        QVERIFY(head);
        QCOMPARE(head->status, 200);
        // The Content-Length header still gives the size a GET would have, but no body bytes
        // follow, so the next reply starts right after the headers.
        QVERIFY(head->header("Content-Length").toInt() > 0);
        const auto second = c.readResponse();
        QVERIFY(second);
        QCOMPARE(second->json().value(QStringLiteral("x")).toString(), QStringLiteral("after"));
    }

    // The body is held back until the server has written something, which must be the interim 100
    // Continue; peek leaves those bytes in place for readResponse.
    void expectContinueGetsInterimReply() {
        auto server = startServer();
        QVERIFY(server);
        RawHttpClient c;
        QVERIFY(c.connectTo(server->serverPort()));
        c.send("POST /e HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
        QVERIFY(TestLib::waitUntil([&] { return c.socket().bytesAvailable() > 0; }));
        QVERIFY(c.socket().peek(64).startsWith("HTTP/1.1 100 Continue\r\n\r\n"));
        c.send("abcd");
        const auto r = c.readResponse();
        QVERIFY(r);
        QCOMPARE(r->json().value(QStringLiteral("body")).toString(), QStringLiteral("abcd"));
    }

    // Header and target limits are 16 KiB and answer 431, body limits are 1 MiB and answer 413,
    // and syntax errors answer 400. Each refusal closes the connection, while requests just under
    // a limit are served and keep it open.
    void limitsAnswerJsonErrorsAndSpareOtherClients_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("closes");
        const QByteArray bigHeader = "X-Big: " + QByteArray(17 * 1024, 'a');
        QTest::newRow("header over 16 KiB")
            << RawHttpClient::request("GET", "/x", {bigHeader}) << 431 << true;
        QTest::newRow("header under 16 KiB")
            << RawHttpClient::request("GET", "/x", {"X-Big: " + QByteArray(15 * 1024, 'a')}) << 200 << false;
        QTest::newRow("target over 16 KiB")
            << RawHttpClient::request("GET", "/" + QByteArray(20000, 'p')) << 431 << true;
        // 1048577 is one byte over 1 MiB, and no body is sent, so the refusal must come from the
        // declared length alone.
        QTest::newRow("declared body over 1 MiB")
            << QByteArray("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1048577\r\n\r\n") << 413 << true;
        // A body of exactly 1048576 bytes is still accepted.
        QTest::newRow("body of exactly 1 MiB")
            << RawHttpClient::request("POST", "/x", {}, QByteArray(1024 * 1024, 'b')) << 200 << false;
        QByteArray chunked = "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        // The chunk size 10000 is hex for 65536, so 17 chunks carry 1114112 bytes, over the
        // 1048576 limit even though each chunk is small.
        for (int i = 0; i < 17; ++i)
            chunked += "10000\r\n" + QByteArray(0x10000, 'c') + "\r\n";
        chunked += "0\r\n\r\n";
        QTest::newRow("chunked body over 1 MiB") << chunked << 413 << true;
        QTest::newRow("garbage") << QByteArray("\x01\x02 nonsense\r\n\r\n") << 400 << true;
        QTest::newRow("bad content length")
            << QByteArray("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n") << 400 << true;
        QTest::newRow("bad version") << QByteArray("GET /x HTTP/9\r\n\r\n") << 400 << true;
        QTest::newRow("space in header name")
            << QByteArray("GET /x HTTP/1.1\r\nBad Name: v\r\n\r\n") << 400 << true;
    }
    void limitsAnswerJsonErrorsAndSpareOtherClients() {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        QFETCH(bool, closes);
        auto server = startServer();
        QVERIFY(server);
        // The bystander connects before the bad request so that it checks whether an existing
        // connection survives another client's error.
        RawHttpClient bystander;
        QVERIFY(bystander.connectTo(server->serverPort()));

        RawHttpClient c;
        QVERIFY(c.connectTo(server->serverPort()));
        c.send(raw);
        // The longer wait leaves time for the 1 MiB and chunked payloads to be sent and read.
        const auto r = c.readResponse(10000);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QVERIFY(isJsonReply(*r));
        if (status != 200)
            QVERIFY(!r->json().value(QStringLiteral("error")).toString().isEmpty());
        if (closes)
            QVERIFY(c.waitClosed());
        else
            QVERIFY(c.isConnected());

        // A client that was already connected and a new one are both still served.
        bystander.send(RawHttpClient::request("GET", "/ok?x=1"));
        QVERIFY(bystander.readResponse());
        RawHttpClient next;
        QVERIFY(next.connectTo(server->serverPort()));
        next.send(RawHttpClient::request("GET", "/ok?x=2"));
        const auto again = next.readResponse();
        QVERIFY(again);
        QCOMPARE(again->status, 200);
    }

    // The exception's text reaches the 500 body, and the same socket then serves another request.
    void handlerFailureIsA500JsonAndTheConnectionLivesOn() {
        auto server = startServer();
        QVERIFY(server);
        RawHttpClient c;
        QVERIFY(c.connectTo(server->serverPort()));
        c.send(RawHttpClient::request("GET", "/throw"));
        const auto r = c.readResponse();
        QVERIFY(r);
        QCOMPARE(r->status, 500);
        QVERIFY(isJsonReply(*r));
        QVERIFY(r->json().value(QStringLiteral("error")).toString().contains(QStringLiteral("boom")));
        c.send(RawHttpClient::request("GET", "/after"));
        QVERIFY(c.readResponse());
    }

    void idleConnectionsAreClosed_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing sent") << QByteArray();
        QTest::newRow("after a reply") << RawHttpClient::request("GET", "/one");
        QTest::newRow("half a request") << QByteArray("GET /half HTTP/1.1\r\nHo");
    }
    // With a 150 ms idle timeout the server must close three kinds of socket: one that never sent
    // anything, one idle after a complete reply, and one stuck partway through a header. The
    // connection count must then fall to 0.
    void idleConnectionsAreClosed() {
        QFETCH(QByteArray, sent);
        HttpLimits limits;
        limits.idleTimeoutMs = 150;
        auto server = startServer(limits);
        QVERIFY(server);
        RawHttpClient c;
        QVERIFY(c.connectTo(server->serverPort()));
        if (!sent.isEmpty())
            c.send(sent);
        QVERIFY(c.waitClosed(5000));
        QVERIFY(TestLib::waitUntil([&] { return server->connectionCount() == 0; }));
    }

    // With a cap of four, a fifth client still completes the TCP handshake but gets no reply
    // within a second and is closed. The count stays at four and the existing clients keep being
    // served.
    void connectionsBeyondTheCapAreClosed() {
        HttpLimits limits;
        limits.maxConnections = 4;
        auto server = startServer(limits);
        QVERIFY(server);
        std::vector<std::unique_ptr<RawHttpClient>> clients;
        for (int i = 0; i < 4; ++i) {
            clients.push_back(std::make_unique<RawHttpClient>());
            QVERIFY(clients.back()->connectTo(server->serverPort()));
        }
        QVERIFY(TestLib::waitUntil([&] { return server->connectionCount() == 4; }));
        // The kernel completes the handshake; the server closes the connection as soon as it sees it.
        RawHttpClient extra;
        extra.connectTo(server->serverPort(), 1000);
        extra.send(RawHttpClient::request("GET", "/extra"));
        QVERIFY(!extra.readResponse(1000));
        QVERIFY(extra.waitClosed());
        QCOMPARE(server->connectionCount(), 4);

        clients.front()->send(RawHttpClient::request("GET", "/still"));
        QVERIFY(clients.front()->readResponse());

        // A freed place is given to the next client.
        clients.pop_back();
        // Destroying the last client closes its socket, and once the server notices, the count is
        // three and a new client is accepted.
        QVERIFY(TestLib::waitUntil([&] { return server->connectionCount() == 3; }));
        RawHttpClient late;
        QVERIFY(late.connectTo(server->serverPort()));
        late.send(RawHttpClient::request("GET", "/late"));
        QVERIFY(late.readResponse());
    }

    void stalledClientDoesNotBlockOthers_data() {
        QTest::addColumn<QByteArray>("partial");
        QTest::newRow("half a header") << QByteArray("GET /stall HTTP/1.1\r\nHost: x\r\nX-A");
        QTest::newRow("half a body") << QByteArray(
            "POST /stall HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab");
    }
    // One client stops partway through a header or a body. Processing events for 50 ms lets the
    // server read that partial data before three other clients each get a full reply. The staller
    // must still be connected afterwards, so partial input is neither refused nor allowed to hold
    // up the others.
    void stalledClientDoesNotBlockOthers() {
        QFETCH(QByteArray, partial);
        auto server = startServer();
        QVERIFY(server);
        RawHttpClient staller;
        QVERIFY(staller.connectTo(server->serverPort()));
        staller.send(partial);
        TestLib::processEventsFor(50);
        for (int i = 0; i < 3; ++i) {
            RawHttpClient other;
            QVERIFY(other.connectTo(server->serverPort()));
            other.send(RawHttpClient::request("GET", "/other"));
            const auto r = other.readResponse();
            QVERIFY(r);
            QCOMPARE(r->status, 200);
        }
        QVERIFY(staller.isConnected());
    }

    // The client aborts while /slow is suspended for 150 ms, so the connection is gone before the
    // handler returns.
    void clientLeavingDuringHandlerIsHarmless() {
        auto server = startServer();
        QVERIFY(server);
        {
            RawHttpClient c;
            QVERIFY(c.connectTo(server->serverPort()));
            c.send(RawHttpClient::request("GET", "/slow"));
            QVERIFY(TestLib::waitUntil([&] { return server->connectionCount() == 1; }));
            c.socket().abort();
        }
        QVERIFY(TestLib::waitUntil([&] { return server->connectionCount() == 0; }));
        TestLib::processEventsFor(300); // the handler finishes with nobody to answer
        RawHttpClient c2;
        QVERIFY(c2.connectTo(server->serverPort()));
        c2.send(RawHttpClient::request("GET", "/after"));
        // A new client is still served, which shows that the reply with no client to receive it
        // left the server working.
        QVERIFY(c2.readResponse());
    }

    // close() must both stop listening and drop connections that are already open, leaving a count
    // of 0.
    void closeDropsOpenConnections() {
        auto server = startServer();
        QVERIFY(server);
        RawHttpClient c;
        QVERIFY(c.connectTo(server->serverPort()));
        QVERIFY(TestLib::waitUntil([&] { return server->connectionCount() == 1; }));
        server->close();
        QVERIFY(!server->isListening());
        QVERIFY(c.waitClosed());
        QCOMPARE(server->connectionCount(), 0);
    }

    // This runs on Linux only, because it lists /proc/self/fd and lowers RLIMIT_NOFILE.
    void acceptingResumesAfterRunningOutOfDescriptors() {
#ifdef Q_OS_LINUX
        auto server = startServer();
        QVERIFY(server);
        QSignalSpy errors(server.get(), &HttpServer::serverError);
        // Fill every gap below the highest open descriptor, then allow exactly one more: the client's socket
        // takes it and the server's accept fails for want of a descriptor.
        QList<int> fillers;
        // open returns the lowest free descriptor, so opening until a number above the highest
        // fills every gap. For example, with 0, 1, 2 and 5 open, the fillers are 3 and 4, and 6 is
        // closed again.
        int highest = 0;
        for (const QString& name :
             QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System))
            highest = std::max(highest, name.toInt());
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY);
            QVERIFY(fd >= 0);
            if (fd > highest) {
                ::close(fd);
                break;
            }
            fillers.append(fd);
        }
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        rlimit tight = saved;
        // A soft limit of highest + 2 allows descriptors up to highest + 1. With all lower ones
        // taken, exactly one remains, 6 in the example above, and the client's socket uses it.
        tight.rlim_cur = static_cast<rlim_t>(highest + 2);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
        RawHttpClient c;
        c.socket().connectToHost(QHostAddress::LocalHost, server->serverPort());
        // serverError is expected when accept finds no descriptor left.
        const bool sawError = TestLib::waitUntil([&] { return errors.count() > 0; }, 3000);
        // The limit and the fillers are restored before sawError is checked, because a failing
        // QVERIFY returns at once and would leave the process short of descriptors.
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
        for (const int fd : fillers)
            ::close(fd);
        QVERIFY(sawError);

        // Once descriptors are free again the waiting connection is taken and served.
        QVERIFY(TestLib::waitUntil([&] { return c.isConnected(); }));
        c.send(RawHttpClient::request("GET", "/back"));
        const auto r = c.readResponse(5000);
        QVERIFY(r);
        QCOMPARE(r->status, 200);
#else
        QSKIP("needs Linux descriptor limits");
#endif
    }

    // routeKey joins the method and the path without the query, and find matches the whole key
    // exactly, so a trailing slash, another method or an included query finds nothing.
    void routerMatchesExactKeys() {
        Router router;
        router.add(QStringLiteral("GET /ping"), [](const HttpRequest& req) { return echoHandler(req); });
        HttpRequest r;
        r.method = "GET";
        r.path = QStringLiteral("/ping");
        r.query = QStringLiteral("a=1");
        QCOMPARE(Router::routeKey(r), QStringLiteral("GET /ping"));
        QVERIFY(router.find(Router::routeKey(r)));
        QVERIFY(!router.find(QStringLiteral("GET /ping/")));
        QVERIFY(!router.find(QStringLiteral("POST /ping")));
        QVERIFY(!router.find(QStringLiteral("GET /ping?a=1")));
        QCOMPARE(router.keys(), QStringList{QStringLiteral("GET /ping")});
    }
};

QTEST_GUILESS_MAIN(TestHttpServer)
#include "test_http_server.moc"
