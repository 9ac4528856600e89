#pragma once
// Checks of a database file as it lies on disk, without a server.

#include "platform/firebird/credentials.h"

#include <QString>

namespace ds::fb {

// Throws Error when the file is not a complete database of this engine family: too short, no
// header page, a page size or on-disk structure the engine does not know, a size that is not a
// whole number of pages, or a header that says the database is shut down (a restore leaves its
// database shut down until its very end, so a restore that was cut off leaves it so).
void checkDatabaseHeader(const QString& path);

// True when the file begins with the header page of a database of this engine family, whole or
// not: a file that is worth keeping before something replaces it.
bool hasDatabaseHeader(const QString& path);

// Throws Error when the file does not open with the embedded engine of this machine, or its
// list of tables cannot be read.
void checkDatabaseOpens(const QString& path, const Credentials& credentials);

// True when a database engine holds the file open: engines lock their database files, so an
// exclusive lock that is refused at once tells. False also when the file cannot be opened.
bool isHeldByEngine(const QString& path);

} // namespace ds::fb
