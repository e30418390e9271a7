#pragma once

#include <QString>
#include <stdexcept>

// Thrown by the two link-handshake requests of ParentClient when the child cannot be asked or its answer
// cannot be read; the description has the same words as any transport failure ("refused", "timed out", …).
class LanHandshakeError final : public std::runtime_error {
public:
    explicit LanHandshakeError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}
    QString description() const { return m_description; }

private:
    QString m_description;
};
