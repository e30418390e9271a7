#pragma once

#include "discovered_device.h"
#include "lan_discovery_stream.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// Finds child PCs on the home network: first a UDP broadcast answered by each child's discovery responder,
// then an HTTP "/ping" probe of every address of this PC's /24 subnet, 20 at a time. Each child is
// delivered once per scan, the broadcast's answer winning over the probe's.
class LanDiscoveryService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LanDiscoveryService)
public:
    struct Options {
        // The first three parts of the LAN address to probe ("192.168.1"), or nullopt; unset = this PC's own.
        std::function<QCoro::Task<std::optional<QString>>()> subnetPrefix;
        // Where the question is broadcast; by default 255.255.255.255 and the subnet's broadcast address.
        std::optional<QStringList> broadcastTargets;
        quint16 discoveryPort = 7292;
        quint16 probePort = 7291;
        int broadcastListenMs = 2500;
        int probeConnectMs = 800;
        int probeHeadMs = 1500;
    };

    explicit LanDiscoveryService(QObject* parent = nullptr);
    explicit LanDiscoveryService(Options options, QObject* parent = nullptr);
    ~LanDiscoveryService() override;

    static inline const QString kBusyError = QStringLiteral("Đang quét, chờ hoàn tất hoặc gọi stop()");
    static inline const QString kNoSubnetError =
        QStringLiteral("Không xác định được subnet. Kiểm tra Wi-Fi.");

    // Starts a scan and returns its stream. While a scan runs, answers nullptr with kBusyError in *error.
    LanDiscoveryStream* scan(QString* error = nullptr);
    // Ends the scan at once: its stream closes; probes already sent finish without delivering anything.
    void stop();
    bool isRunning() const { return m_running; }

    struct Run;

private:
    QCoro::Task<void> _run(std::shared_ptr<Run> run);
    void _finish(const std::shared_ptr<Run>& run);

    Options m_options;
    QPointer<LanDiscoveryStream> m_output;
    std::shared_ptr<Run> m_current;
    bool m_running = false;
};
