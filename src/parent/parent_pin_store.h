#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class SettingsStore;

// The one PIN the parent console gives to every child PC it links ("morvantel_parent_global_pin"). Nothing
// here writes it.
class ParentPinStore final {
public:
    explicit ParentPinStore(SettingsStore& settings) : m_settings(&settings) {}
    static QCoro::Task<ParentPinStore> create();
    static QCoro::Task<ParentPinStore> create(SettingsStore& settings);

    std::optional<QString> pin() const;
    // A PIN shorter than 4 characters counts as none.
    bool hasPin() const;

private:
    SettingsStore* m_settings;
};
