/*
 * Picks the PC's LAN IPv4 address by inspecting adapter names. The adapter list comes from
 * QNetworkInterface unless a replacement lister has been set in a function-local static. The pure
 * overload sorts private addresses into Wi-Fi, wired and other, and subnetPrefix cuts the chosen
 * address to three parts.
 */
#include "lan_network.h"

#include <QNetworkInterface>

namespace {
// Created on first use and empty by default, which means the system list is used.
LanNetwork::InterfaceLister& lister() {
    static LanNetwork::InterfaceLister instance;
    return instance;
}

// A plain substring test on a name that is already lowercased, so a word matches anywhere inside
// the name.
bool containsAny(const QString& name, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (name.contains(QLatin1String(w)))
            return true;
    }
    return false;
}
} // namespace

void LanNetwork::setInterfaceLister(InterfaceLister l) {
    lister() = std::move(l);
}

std::optional<QList<LanNetwork::Interface>> LanNetwork::systemInterfaces() {
    QList<Interface> out;
    for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
        // An adapter that is down may still carry its last address; it reaches nobody.
        if (!ni.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        Interface i;
        i.name = ni.humanReadableName();
        for (const QNetworkAddressEntry& e : ni.addressEntries())
            i.addresses.append(e.ip().toString());
        out.append(i);
    }
    return out;
}

QCoro::Task<std::optional<QString>> LanNetwork::bestLocalIpv4() {
    const auto interfaces = lister() ? lister()() : systemInterfaces();
    if (!interfaces)
        co_return std::nullopt;
    co_return bestLocalIpv4(*interfaces);
}

std::optional<QString> LanNetwork::bestLocalIpv4(const QList<Interface>& interfaces) {
    std::optional<QString> wifi;
    std::optional<QString> wired;
    std::optional<QString> other;
    for (const Interface& i : interfaces) {
        // Lowercasing lets "Wi-Fi" and "WI-FI" match the same word.
        const QString n = i.name.toLower();
        if (containsAny(n, {"vethernet", "virtualbox", "vmware", "hyper-v", "hyperv", "wsl", "loopback",
                            "bluetooth", "vpn", "tap", "tun", "tunnel", "docker", "zerotier", "tailscale",
                            "radmin", "hamachi", "default switch"}) ||
            containsAny(n, {"rmnet", "ccmni", "pdp", "cellular", "wwan"}))
            continue;
        const bool isWifi = containsAny(n, {"wlan", "wifi", "wi-fi", "wireless", "en0"});
        // Wi-Fi wins, so a name containing both "wlan" and "lan" counts as Wi-Fi.
        const bool isWired = !isWifi && containsAny(n, {"ethernet", "eth", "lan"});
        for (const QString& address : i.addresses) {
            if (!isPrivateLanIp(address))
                continue;
            std::optional<QString>& slot = isWifi ? wifi : isWired ? wired : other;
            if (!slot)
                slot = address;
        }
    }
    if (wifi)
        return wifi;
    if (wired)
        return wired;
    return other;
}

bool LanNetwork::isPrivateLanIp(const QString& address) {
    if (address.startsWith(QLatin1String("192.168.")) || address.startsWith(QLatin1String("10.")))
        return true;
    if (address.startsWith(QLatin1String("172."))) {
        const QStringList parts = address.split(QLatin1Char('.'));
        bool ok = false;
        const int second = parts.size() > 1 ? parts.at(1).toInt(&ok) : -1;
        const int value = ok ? second : -1;
        return value >= 16 && value <= 31;
    }
    return false;
}

QCoro::Task<std::optional<QString>> LanNetwork::subnetPrefix() {
    const auto ip = co_await bestLocalIpv4();
    if (!ip)
        co_return std::nullopt;
    const QStringList parts = ip->split(QLatin1Char('.'));
    if (parts.size() < 3)
        co_return std::nullopt;
    co_return parts.mid(0, 3).join(QLatin1Char('.'));
}
