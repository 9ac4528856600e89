#pragma once
// The error of a destination off the machine: a copy, listing, read or deletion that did not
// succeed. Its text is German, meant for the run log, and never holds a password or secret.
// transient: a fault that may pass (connection reset, timeout, server busy), worth a retry.

#include <QString>
#include <stdexcept>

namespace ds::remote {

class RemoteError : public std::runtime_error {
public:
    explicit RemoteError(const QString& message, bool transient = false)
        : std::runtime_error(message.toStdString()), m_message(message), m_transient(transient) {}
    const QString& message() const { return m_message; }
    bool transient() const { return m_transient; }

private:
    QString m_message;
    bool m_transient;
};

} // namespace ds::remote
