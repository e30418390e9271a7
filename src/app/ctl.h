#pragma once

#include "lan_discovery_service.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTextStream>
#include <optional>

// What the console takes from its surroundings; tests shorten the waits and keep the scan on loopback.
struct CtlOptions {
    // How long "link" waits for the person at the child PC, and how often it asks.
    int linkWaitMs = 40000;
    int pollIntervalMs = 2000;
    // Where "scan" looks; unset: this PC's own LAN.
    std::optional<LanDiscoveryService::Options> discovery;
};

// The parent's command-line console: `ctl [--data-dir DIR] --host HOST [--port N] [--json] COMMAND …`.
// `args` are the words after "ctl". Answers the exit code: 0 done, 1 the child or the network refused,
// 2 the command line was wrong (a short usage text goes to `err`).
QCoro::Task<int> runCtl(QStringList args, QTextStream& out, QTextStream& err, CtlOptions options = {});
// The same on the process's standard output and error.
QCoro::Task<int> runCtl(QStringList args);

// The settings key under which the protected LAN secret of one child PC is kept.
QString ctlLanSecretKey(const QString& host, int port);
