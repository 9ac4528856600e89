#pragma once
// What one print or SQL export step works on: the job's database and, for the print step, its
// template and output file. The runner fills it from the job before the steps; the job check
// builds one of its own, so neither leaves its fields in the report module for the other.

#include "platform/firebird/protocol.h"

#include <QString>

namespace ds {

struct ReportRun {
    int protocol = fb::Tcp;
    QString serverName;
    QString databasePath;
    QString reportFile; // the template (FRFPfad)
    QString reportOut;  // the output file (Reportout); empty shows the preview
    QString sqlExport;  // the SQL export file (SQLExport)

    // The database as the job names it, for messages: the path alone for the local protocol,
    // otherwise server name + ":" + path. The connection itself goes to
    // fb::databaseConnectionName, which reads every form of the server name.
    QString databaseName() const {
        if (protocol == fb::Local)
            return databasePath;
        return serverName + QLatin1Char(':') + databasePath;
    }
};

} // namespace ds
