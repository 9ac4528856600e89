#pragma once
// Test surroundings for the Firebird tests: the private server from the environment
// (DS_FB_HOST, DS_FB_PORT, DS_FB_USER, DS_FB_PASSWORD, DS_FB_DATA) and a sample database with
// every column kind the program meets.

#include "platform/firebird/credentials.h"
#include "platform/firebird/service.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace fbtest {

bool serverAvailable();
// "127.0.0.1/port" of the private server.
QString serverName();
ds::fb::Credentials serverCredentials();
// Folder the private server can read and write.
QString serverDataFolder();
// A folder of this test process below the server's data folder, writable by the server too
// (empty when no server is configured).
QString makeServerFolder(const QString& prefix);
// A port on which nothing listens.
int closedPort();

// The database name for a DSQL attachment of path over the protocol.
QString databaseName(int protocol, const QString& path);
// Credentials that work for the protocol (the embedded engine checks none).
ds::fb::Credentials credentialsFor(int protocol);

// Creates the sample database (tables with every column kind and some rows) at path.
void createSampleDatabase(int protocol, const QString& path, int extraRows = 0);
// All rows of the sample table, ordered by id, every value through the query component.
QList<QVariantList> sampleRows(int protocol, const QString& path);
// Runs one statement in its own connection (DDL or DML) and commits.
void execute(int protocol, const QString& path, const QString& sql);
// First column of the first row of a select.
QVariant scalar(int protocol, const QString& path, const QString& sql);

} // namespace fbtest
