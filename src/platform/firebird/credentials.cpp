#include "platform/firebird/credentials.h"

#include <QtGlobal>

namespace ds::fb {

Credentials Credentials::fromEnvironment(const Credentials& defaults) {
    Credentials result = defaults;
    const QString user = qEnvironmentVariable("ISC_USER");
    const QString password = qEnvironmentVariable("ISC_PASSWORD");
    if (!user.isEmpty())
        result.user = user;
    if (!password.isEmpty())
        result.password = password;
    return result;
}

QString Credentials::describe() const {
    return QStringLiteral("user %1").arg(user);
}

} // namespace ds::fb
