#pragma once
// The one error type of the zip component: every failure arrives with a readable message,
// for libzip failures libzip's own text.

#include <QString>
#include <stdexcept>

namespace ds::archive {

class ZipError : public std::runtime_error {
public:
    explicit ZipError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace ds::archive
