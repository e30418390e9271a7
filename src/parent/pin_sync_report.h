#pragma once

#include <QString>

// What one PIN push to a child came to. Its callers do not act on it; it is there for the log and tests.
struct PinSyncReport {
    enum class Outcome {
        nothingSent,     // no stored PIN, or no way to reach the child
        applied,         // the child (or the cloud service, for a cloud child) accepted it
        refusedOrFailed, // the child refused it or the push failed; see error
    };

    Outcome outcome = Outcome::nothingSent;
    QString error;

    static PinSyncReport nothingSent() { return {Outcome::nothingSent, {}}; }
    static PinSyncReport applied() { return {Outcome::applied, {}}; }
    static PinSyncReport refusedOrFailed(QString why) { return {Outcome::refusedOrFailed, std::move(why)}; }
};
