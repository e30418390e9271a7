#pragma once

#include "paired_profile.h"
#include "parent_client.h"
#include "pin_sync_report.h"

#include <QCoro/QCoroTask>
#include <memory>

class CloudCredentialsStore;

// Gives the parent's global PIN to the child of one saved profile, over the LAN or through the cloud
// service, with a short-lived client of its own.
class ParentPinSync final {
public:
    ParentPinSync() = delete;

    // The client for a profile. A cloud profile needs credentials with a token; a LAN profile needs its last
    // address. `client` is null when the child cannot be reached; `error` is set when the client could not
    // be made (a cloud profile with a token but no parent identity).
    struct ClientChoice {
        std::unique_ptr<ParentClient> client;
        QString error;
    };
    static QCoro::Task<ClientChoice> clientFor(PairedProfile profile,
                                               const CloudCredentialsStore* credentials);

    static QCoro::Task<PinSyncReport> applyPinToProfile(PairedProfile profile, QString pin,
                                                        const CloudCredentialsStore* credentials);
    // Pushes the PIN of ParentPinStore when it has one of at least 4 characters.
    static QCoro::Task<PinSyncReport> applyStoredPinToProfile(PairedProfile profile,
                                                              const CloudCredentialsStore* credentials);
};
