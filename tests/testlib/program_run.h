#pragma once

// Whole-process test helpers: the built program started in a temporary data folder, and a one-shot HTTP
// request to it. Header-only because the program's path is a definition of each test target.

#include "coro_test.h"
#include "raw_http_client.h"

#include <QDebug>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <optional>

#ifndef QUENDORAL_BINARY
#error "QUENDORAL_BINARY must name the built program"
#endif

namespace TestLib {


inline const QString kBinary = QStringLiteral(QUENDORAL_BINARY);
inline const QByteArray kTokenHeader = "X-Morvantel-Token";

// The built program running in a temporary data folder, with its machine-wide mirror there as well.
class ProgramRun final {
public:
    // Adds or replaces one variable of the program's environment for the next start.
    void setEnv(const QString& name, const QString& value) {
        QProcessEnvironment env = m_process.processEnvironment();
        env.insert(name, value);
        m_process.setProcessEnvironment(env);
    }
    explicit ProgramRun(const QTemporaryDir& dir) : m_dir(dir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUENDORAL_MIRROR_FILE"), mirrorFile());
        env.remove(QStringLiteral("QUENDORAL_DATA_DIR"));
        env.remove(QStringLiteral("APPDATA"));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_out += m_process.readAllStandardOutput(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_err += m_process.readAllStandardError(); });
    }
    ~ProgramRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    QString mirrorFile() const { return m_dir.filePath(QStringLiteral("mirror.json")); }

    void start(const QStringList& args) {
        m_out.clear();
        m_err.clear();
        m_process.start(kBinary, args);
    }

    // Runs a mode to its end; false when it did not end in time.
    bool runToEnd(const QStringList& args, int timeoutMs = 20000) {
        start(args);
        return waitFinished(timeoutMs);
    }

    bool waitFinished(int timeoutMs = 20000) {
        return TestLib::waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }

    // Starts the agent on loopback with ports of the system's choosing and waits until it serves.
    bool startAgent(const QStringList& extra = {}) {
        QStringList args{
            QStringLiteral("agent"),  QStringLiteral("--data-dir"),       dataDir(),
            QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),        QStringLiteral("--api-port"),
            QStringLiteral("0"),      QStringLiteral("--discovery-port"), QStringLiteral("0")};
        args += extra;
        start(args);
        static const QRegularExpression running(QStringLiteral(
            "\\[HeadlessAgent\\] Đang chạy không giao diện .* — API cổng (\\d+), điểm danh UDP cổng (\\d+)"));
        QRegularExpressionMatch match;
        const bool up = TestLib::waitUntil(
            [&] {
                match = running.match(QString::fromUtf8(m_out));
                return match.hasMatch() || m_process.state() == QProcess::NotRunning;
            },
            20000);
        if (!up || !match.hasMatch()) {
            qWarning().noquote() << "agent did not start:\n" << m_out << "\n" << m_err;
            return false;
        }
        apiPort = static_cast<quint16>(match.captured(1).toUInt());
        discoveryPort = static_cast<quint16>(match.captured(2).toUInt());
        return apiPort != 0;
    }

    bool sendSignal(int number) {
        const qint64 pid = m_process.processId();
        return pid > 0 && ::kill(static_cast<pid_t>(pid), number) == 0;
    }

    QProcess& process() { return m_process; }
    QString out() const { return QString::fromUtf8(m_out); }
    QString err() const { return QString::fromUtf8(m_err); }

    quint16 apiPort = 0;
    quint16 discoveryPort = 0;

private:
    const QTemporaryDir& m_dir;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

inline std::optional<RawHttpResponse> http(quint16 port, const QByteArray& method, const QByteArray& target,
                                    const QList<QByteArray>& headers = {}, const QByteArray& body = {}) {
    RawHttpClient client;
    if (!client.connectTo(port))
        return std::nullopt;
    QList<QByteArray> all = headers;
    if (!body.isEmpty())
        all.append("Content-Type: application/json");
    client.send(RawHttpClient::request(method, target, all, body));
    return client.readResponse(10000);
}

} // namespace TestLib
