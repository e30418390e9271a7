#pragma once

#include "lan_network.h"

// Makes LanNetwork see the given interfaces (or a failed listing) for the lifetime of a scope.
class ScopedLanInterfaces final {
public:
    explicit ScopedLanInterfaces(std::optional<QList<LanNetwork::Interface>> interfaces) {
        LanNetwork::setInterfaceLister([interfaces] { return interfaces; });
    }
    ~ScopedLanInterfaces() { LanNetwork::setInterfaceLister({}); }
    ScopedLanInterfaces(const ScopedLanInterfaces&) = delete;
    ScopedLanInterfaces& operator=(const ScopedLanInterfaces&) = delete;
};
