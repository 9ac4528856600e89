#pragma once
// The credentials every database and service component attaches with: the configured user and
// password (by default SYSDBA and the installation's password), overridden by ISC_USER and
// ISC_PASSWORD. Never logged or shown.

#include "platform/firebird/credentials.h"

namespace ds {

// The configured defaults.
fb::Credentials DefaultDatabaseCredentials();
// The defaults with the environment's ISC_USER / ISC_PASSWORD applied.
fb::Credentials DatabaseCredentials();

} // namespace ds
