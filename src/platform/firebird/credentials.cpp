/*
 * Builds credentials from defaults that the ISC_USER, ISC_PASSWORD and ISC_ROLE environment
 * variables override, lets a job's role replace the role, and describes them without the password.
 */
#include "platform/firebird/credentials.h"

#include <QtGlobal>

namespace ds::fb {

Credentials Credentials::fromEnvironment(const Credentials& defaults) {
    Credentials result = defaults;
    const QString user = qEnvironmentVariable("ISC_USER");
    const QString password = qEnvironmentVariable("ISC_PASSWORD");
    // Only the role is trimmed. An unset or empty variable keeps the default, so none can clear
    // one.
    const QString role = qEnvironmentVariable("ISC_ROLE").trimmed();
    if (!user.isEmpty())
        result.user = user;
    if (!password.isEmpty())
        result.password = password;
    if (!role.isEmpty())
        result.role = role;
    return result;
}

Credentials Credentials::withJobRole(const QString& jobRole) const {
    Credentials result = *this;
    // A blank job role keeps the current role.
    if (const QString named = jobRole.trimmed(); !named.isEmpty())
        result.role = named;
    return result;
}

QString Credentials::describe() const {
    if (role.isEmpty())
        return QStringLiteral("user %1").arg(user);
    return QStringLiteral("user %1, role %2").arg(user, role);
}

} // namespace ds::fb
