#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Address operations shared by the child (the address it reports) and the parent (the subnet it probes).
class LanNetwork final {
public:
    struct Interface {
        QString name; // as the system shows it ("Wi-Fi", "Ethernet", "vEthernet (WSL)", "wlan0")
        QStringList addresses;
    };
    // The interfaces with their addresses, nullopt when they cannot be listed.
    using InterfaceLister = std::function<std::optional<QList<Interface>>()>;

    // The machine's best LAN IPv4 address: the first private address of a Wi-Fi adapter, else of a wired
    // one, else of any other; virtual, tunnel and cellular adapters never count. nullopt when there is none.
    static QCoro::Task<std::optional<QString>> bestLocalIpv4();
    static std::optional<QString> bestLocalIpv4(const QList<Interface>& interfaces);
    // 192.168.x.x, 10.x.x.x and 172.16–31.x.x; nothing else (not loopback, not link-local, not IPv6).
    static bool isPrivateLanIp(const QString& address);
    // The first three parts of bestLocalIpv4 ("192.168.1"), nullopt without an address.
    static QCoro::Task<std::optional<QString>> subnetPrefix();

    // Replaces the system's interface list (tests); an empty function restores it.
    static void setInterfaceLister(InterfaceLister lister);
    static std::optional<QList<Interface>> systemInterfaces();
};
