/*
 * Runs one LAN scan at a time, as a detached coroutine that feeds a LanDiscoveryStream. scan()
 * creates a shared Run and a stream and starts _run, which awaits the UDP broadcast stage and then
 * probes the subnet in batches. Both stages pass every find through deliver, which uses the Run's
 * seen set so each IP is reported once. stop() marks the Run as stopped and closes the stream at
 * once. The coroutine checks a QPointer to the service after every suspension and calls _finish
 * only if the service still exists.
 */
#include "lan_discovery_service.h"

#include "lan_network.h"

#include "http_session.h"
#include "json_read.h"
#include "log.h"

#include <QCoro/QCoroTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QSet>
#include <QUdpSocket>
#include <chrono>
#include <vector>

// What one scan shares between its stages and its probes, which may outlive the service.
struct LanDiscoveryService::Run {
    // A QPointer, because the stream deletes itself after close() while probes may still be
    // running.
    QPointer<LanDiscoveryStream> stream;
    // IP texts already delivered in this Run; both the broadcast handler and the probes consult
    // it.
    QSet<QString> seen;
    // Set by stop(); it halts further batches and suppresses stream output, while finds are still
    // recorded in seen.
    bool stopped = false;
};

namespace {

const QString kClass = QStringLiteral("Discovery");
const QString kHerePrefix = QStringLiteral("MORVANTEL_HERE:");
constexpr int kBatchSize = 20;

// The IP is recorded and logged even after a stop, and only the emission is skipped. The check is
// repeated here because a probe that passed its early check may finish after the broadcast found
// the same IP.
void deliver(LanDiscoveryService::Run& run, const DiscoveredDevice& device) {
    if (run.seen.contains(device.ip))
        return;
    run.seen.insert(device.ip);
    Log::write(kClass, QStringLiteral("✓ Tìm thấy: ") + device.toString());
    if (run.stream && !run.stopped)
        run.stream->add(device);
}

// The child's name from an answer; nullopt when the answer's fields have the wrong types.
std::optional<QString> childNameOf(const QJsonObject& o) {
    try {
        const auto childName = Json::optString(o, QStringLiteral("childName"));
        // These reads keep no value: a field of the wrong type throws and the answer is refused.
        // deviceName is only checked when lanIp is absent.
        if (!Json::optString(o, QStringLiteral("lanIp")))
            Json::optString(o, QStringLiteral("deviceName"));
        return childName.value_or(QStringLiteral("Bé"));
    } catch (const Json::FormatError&) {
        return std::nullopt;
    }
}

// Turns an IPv4-mapped sender address into plain dotted text, so that it matches the probe's
// address text in seen.
QString ipv4Text(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

// Accepts only text that starts with the answer prefix followed by a JSON object. A missing port
// falls back to 7291, and the device's IP is the datagram's sender, not anything from the payload.
std::optional<DiscoveredDevice> parseHere(const QByteArray& payload, const QString& sourceIp) {
    const QString text = QString::fromUtf8(payload).trimmed();
    if (!text.startsWith(kHerePrefix))
        return std::nullopt;
    const auto o = Json::parseObject(text.mid(kHerePrefix.size()).toUtf8());
    if (!o)
        return std::nullopt;
    const auto name = childNameOf(*o);
    if (!name)
        return std::nullopt;
    std::optional<qint64> port;
    try {
        port = Json::optInt(*o, QStringLiteral("port"));
    } catch (const Json::FormatError&) {
        return std::nullopt;
    }
    return DiscoveredDevice{sourceIp, static_cast<int>(port.value_or(7291)), *name};
}

// A custom subnetPrefix from the options replaces the PC's own lookup entirely.
QCoro::Task<std::optional<QString>> subnetPrefixOf(const LanDiscoveryService::Options& options) {
    if (!options.subnetPrefix)
        co_return co_await LanNetwork::subnetPrefix(); // this PC's own /24
    co_return co_await options.subnetPrefix();
}

// Never throws: failures are logged and the scan goes on to the probe stage. The subnet lookup
// here and the one in _run are separate calls.
QCoro::Task<void> broadcastStage(std::shared_ptr<LanDiscoveryService::Run> run,
                                 LanDiscoveryService::Options options) {
    try {
        QStringList targets;
        if (options.broadcastTargets) {
            targets = *options.broadcastTargets;
        } else {
            targets << QStringLiteral("255.255.255.255");
            const auto prefix = co_await subnetPrefixOf(options);
            if (prefix)
                targets << *prefix + QStringLiteral(".255");
        }

        // Port 0 lets the system pick a free local port; replies come back to that port on this
        // same socket.
        auto socket = std::make_unique<QUdpSocket>();
        if (!socket->bind(QHostAddress::AnyIPv4, 0)) {
            Log::write(kClass, QStringLiteral("Lỗi broadcast UDP: ") + socket->errorString());
            co_return;
        }
        QUdpSocket* raw = socket.get();
        // The handler holds the Run alive through the shared pointer. It is owned by the socket,
        // so it stops firing when the socket is destroyed at the end of this coroutine.
        QObject::connect(raw, &QUdpSocket::readyRead, raw, [raw, run] {
            while (raw->hasPendingDatagrams()) {
                const QNetworkDatagram datagram = raw->receiveDatagram();
                if (auto device = parseHere(datagram.data(), ipv4Text(datagram.senderAddress())))
                    deliver(*run, *device);
            }
        });
        const QByteArray question = QStringLiteral("MORVANTEL_DISCOVER?").toUtf8();
        for (const QString& target : targets)
            raw->writeDatagram(question, QHostAddress(target),
                               options.discoveryPort); // a failed send is ignored
        // Answers are only collected during this wait; any that arrive after close() are lost.
        co_await QCoro::sleepFor(std::chrono::milliseconds(options.broadcastListenMs));
        socket->close();
    } catch (const std::exception& e) {
        Log::write(kClass, QStringLiteral("Lỗi broadcast UDP: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> probe(std::shared_ptr<LanDiscoveryService::Run> run, QString address,
                        LanDiscoveryService::Options options) {
    // Skips an address the broadcast already delivered, sparing an HTTP request.
    if (run->seen.contains(address))
        co_return;
    HttpSession client(HttpSession::Proxy::none);
    const QUrl url(QStringLiteral("http://") + address + QLatin1Char(':') +
                   QString::number(options.probePort) + QStringLiteral("/ping"));
    const HttpOutcome out = co_await client.send(QByteArrayLiteral("GET"), url, {}, std::nullopt,
                                                 {options.probeConnectMs, options.probeHeadMs});
    // Any transport failure or any status other than 200 means "no child here", with no log entry.
    if (out.failure || out.status != 200)
        co_return;
    const auto o = Json::parseObject(out.body);
    if (!o || o->value(QLatin1String("status")) != QJsonValue(QStringLiteral("online")))
        co_return;
    const auto name = childNameOf(*o);
    if (!name)
        co_return;
    // The port delivered is the probe port, because the ping answer's port field is not read here.
    deliver(*run, DiscoveredDevice{address, options.probePort, *name});
}

} // namespace

LanDiscoveryService::LanDiscoveryService(QObject* parent) : LanDiscoveryService(Options{}, parent) {}

LanDiscoveryService::LanDiscoveryService(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {}

LanDiscoveryService::~LanDiscoveryService() {
    stop();
}

// Only one scan runs at a time. The returned stream is owned by the service and is closed and
// deleted when the scan ends.
LanDiscoveryStream* LanDiscoveryService::scan(QString* error) {
    if (m_running) {
        if (error)
            *error = kBusyError;
        return nullptr;
    }
    auto run = std::make_shared<Run>();
    run->stream = new LanDiscoveryStream(this);
    m_output = run->stream;
    m_current = run;
    m_running = true;
    LanDiscoveryStream* stream = run->stream;
    // The returned task is not kept. It starts right away and runs to its first suspension before
    // scan() returns, so deliveries begin only after the caller holds the stream.
    _run(run); // runs on by itself; its end closes the stream
    return stream;
}

// Safe to call repeatedly or with no scan running. The coroutine of a stopped Run still ends later
// through _finish, which then leaves a newer scan's state alone.
void LanDiscoveryService::stop() {
    m_running = false;
    if (m_current)
        m_current->stopped = true;
    if (m_output)
        m_output->close();
    m_output.clear();
    m_current.reset();
}

void LanDiscoveryService::_finish(const std::shared_ptr<Run>& run) {
    if (run->stream)
        run->stream->close();
    // A newer scan may have started after a stop(); its state is not this run's to clear.
    if (m_current == run) {
        m_output.clear();
        m_current.reset();
        m_running = false;
    }
}

QCoro::Task<void> LanDiscoveryService::_run(std::shared_ptr<Run> run) {
    QPointer<LanDiscoveryService> self(this);
    // Copied so the scan keeps its settings even if the service is destroyed while the coroutine
    // is suspended.
    const Options options = m_options;
    try {
        co_await broadcastStage(run, options);
        if (!self)
            co_return;
        const auto prefix = co_await subnetPrefixOf(options);
        if (!self)
            co_return;
        if (prefix) {
            Log::write(kClass, QStringLiteral("Bắt đầu quét ") + *prefix +
                                   QStringLiteral(".0/24 trên port ") + QString::number(options.probePort) +
                                   QStringLiteral("..."));
            // Thirteen batches: 1–20, 21–40, … 241–254, where the last batch has 14 addresses. A
            // stop() takes effect only between batches.
            for (int first = 1; first <= 254; first += kBatchSize) {
                if (!self || run->stopped)
                    break;
                // Each probe starts as soon as it is created, so all of a batch's probes run at
                // once. Awaiting them in order then waits until the whole batch is done.
                std::vector<QCoro::Task<void>> batch;
                for (int n = first; n < first + kBatchSize && n <= 254; ++n)
                    batch.push_back(probe(run, *prefix + QLatin1Char('.') + QString::number(n), options));
                for (auto& task : batch)
                    co_await task;
            }
            if (!self)
                co_return;
            Log::write(kClass, QStringLiteral("Quét xong."));
        } else if (run->seen.isEmpty() && run->stream && !run->stopped) {
            run->stream->addError(kNoSubnetError);
        }
    } catch (const std::exception& e) {
        Log::write(kClass, QStringLiteral("Lỗi quét: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log::write(kClass, QStringLiteral("Lỗi quét không rõ"));
    }
    // _finish runs on every path, including after an exception, unless the service itself is gone.
    if (self)
        self->_finish(run);
}
