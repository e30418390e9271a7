/*
 * Picks a transport for one saved profile and pushes a PIN through a client made for that push
 * alone. applyStoredPinToProfile reads the stored PIN and hands it to applyPinToProfile. That
 * method asks clientFor for a client, sends setPin, disposes the client and logs any outcome other
 * than applied. An unreachable child or a missing PIN gives nothingSent rather than an error.
 */
#include "parent_pin_sync.h"

#include "cloud_credentials_store.h"
#include "log.h"
#include "parent_pin_store.h"

namespace {
const QString kClass = QStringLiteral("ParentPinSync");
}

QCoro::Task<ParentPinSync::ClientChoice> ParentPinSync::clientFor(PairedProfile profile,
                                                                  const CloudCredentialsStore* credentials) {
    ClientChoice choice;
    if (profile.connectionMode() == QLatin1String("cloud")) {
        // A null credentials pointer counts as a missing token, so a cloud profile without a token
        // yields neither a client nor an error, and the push counts as nothing sent.
        const auto token = credentials ? credentials->parentToken() : std::nullopt;
        if (!token)
            co_return choice;
        const QString parentId = credentials->parentId();
        if (parentId.isEmpty()) {
            choice.error = QStringLiteral("Thiếu mã định danh phụ huynh");
            co_return choice;
        }
        choice.client = ParentClient::cloud(profile.childId(), parentId, *token);
        co_return choice;
    }
    // Any mode other than "cloud" takes the LAN path; an absent or empty last address leaves the
    // client null.
    const auto ip = profile.lastLanIp();
    if (ip && !ip->isEmpty())
        choice.client = ParentClient::lan(*ip, profile.lastLanPort(), profile.lanSecret());
    co_return choice;
}

QCoro::Task<PinSyncReport> ParentPinSync::applyPinToProfile(PairedProfile profile, QString pin,
                                                            const CloudCredentialsStore* credentials) {
    ClientChoice choice = co_await clientFor(profile, credentials);
    if (!choice.error.isEmpty())
        co_return PinSyncReport::refusedOrFailed(choice.error);
    if (!choice.client)
        co_return PinSyncReport::nothingSent();
    PinSyncReport report;
    // Any std::exception from the push becomes refusedOrFailed with its message, so dispose below
    // still runs.
    try {
        const ApiResponse<QString> r = co_await choice.client->setPin(pin);
        report = r.success ? PinSyncReport::applied()
                           : PinSyncReport::refusedOrFailed(r.error.value_or(QString()));
    } catch (const std::exception& e) {
        report = PinSyncReport::refusedOrFailed(QString::fromUtf8(e.what()));
    }
    choice.client->dispose();
    if (report.outcome != PinSyncReport::Outcome::applied)
        Log::write(kClass, QStringLiteral("Không gửi được PIN cho ") + profile.childName() +
                               QStringLiteral(": ") + report.error);
    co_return report;
}

QCoro::Task<PinSyncReport> ParentPinSync::applyStoredPinToProfile(PairedProfile profile,
                                                                  const CloudCredentialsStore* credentials) {
    const ParentPinStore store = co_await ParentPinStore::create();
    if (!store.hasPin())
        co_return PinSyncReport::nothingSent();
    co_return co_await applyPinToProfile(std::move(profile), *store.pin(), credentials);
}
