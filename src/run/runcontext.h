#pragma once
// The run context: what a run takes from the current job and what the steps read.

#include "base/logevent.h"
#include "platform/firebird/protocol.h"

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
    QString jobName;
    int protocol = fb::Tcp;
    QString serverName;
    QString databasePath;
    QString databaseFileName;
    QString backupFile;
    QString newDbFile;
    QString oldDbFile;
    QString steps;
    QString targetPath;
    QString uncPath;
    QString lastFileName; // set by backup and restore; kept between runs
    bool abort = false;
    QString archiveWritten; // the archive the last zip step of this run wrote
    TLogEvent onLog;
};

} // namespace ds
