/*
 * Supplies the built-in default user and password, and those same defaults with the environment's
 * overrides applied.
 */
#include "platform/firebird/dbcredentials.h"

namespace ds {

fb::Credentials DefaultDatabaseCredentials() {
    return {QStringLiteral("SYSDBA"), QStringLiteral("plumbfern")};
}

fb::Credentials DatabaseCredentials() {
    return fb::Credentials::fromEnvironment(DefaultDatabaseCredentials());
}

} // namespace ds
