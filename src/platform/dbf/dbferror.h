#pragma once
// The one error type of the dBase writer. what() holds the German message as UTF-8;
// message() gives it back as text for the run log.

#include <QString>
#include <stdexcept>

namespace ds::dbf {

class DbfError : public std::runtime_error {
public:
    explicit DbfError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace ds::dbf
