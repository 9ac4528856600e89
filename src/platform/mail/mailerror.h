#pragma once
// The error the mail components raise for faults of their own (a message that cannot be
// composed, an address that cannot be used, a connection that breaks off). Its text is meant
// for the user and never holds a password.

#include <QString>
#include <stdexcept>

namespace ds::mail {

class MailError : public std::runtime_error {
public:
    explicit MailError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace ds::mail
