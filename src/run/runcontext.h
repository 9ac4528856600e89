#pragma once
// The run context: what a run takes from the current job and what the steps read.

#include "base/logevent.h"

#include <QString>

namespace ds {

enum ServiceProtocol : int { ProtocolTcp = 0, ProtocolLocal = 3 };

// "TCP" and "LOCAL" (any letter case) choose the protocol; any other text leaves it as it was.
inline void TakeProtocol(int& protocol, const QString& text) {
    if (text.compare(QLatin1String("TCP"), Qt::CaseInsensitive) == 0)
        protocol = ProtocolTcp;
    else if (text.compare(QLatin1String("LOCAL"), Qt::CaseInsensitive) == 0)
        protocol = ProtocolLocal;
}

struct RunContext {
    QString FJobName;
    int FProtocol = ProtocolTcp;
    QString FServerName;
    QString FDatabasePath;
    QString FDatabaseFileName;
    QString FBackupFile;
    QString FNewDbFile;
    QString FOldDbFile;
    QString FSteps;
    QString FTargetPath;
    QString FUncPath;
    QString FLastFileName; // set by backup and restore; kept between runs
    bool FAbort = false;
    QString FArchiveWritten; // the archive the last zip step of this run wrote
    TLogEvent FOnLog;
};

} // namespace ds
