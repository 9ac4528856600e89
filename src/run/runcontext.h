#pragma once
// The run context: what a run takes from the current job and what the steps read.

#include "base/logevent.h"
#include "firebird/protocol.h"

#include <QString>

namespace ds {

// "TCP" and "LOCAL" (any letter case) choose the protocol; any other text leaves it as it was.
inline void TakeProtocol(int& protocol, const QString& text) {
    if (text.compare(QLatin1String("TCP"), Qt::CaseInsensitive) == 0)
        protocol = fb::Tcp;
    else if (text.compare(QLatin1String("LOCAL"), Qt::CaseInsensitive) == 0)
        protocol = fb::Local;
}

struct RunContext {
    QString FJobName;
    int FProtocol = fb::Tcp;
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
