#pragma once
// The run context: what a run takes from the current job and what the steps read.

#include "base/logevent.h"

#include <QString>

namespace ds {

enum ServiceProtocol : int { ProtocolTcp = 0, ProtocolLocal = 3 };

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
    TLogEvent FOnLog;
};

} // namespace ds
