#pragma once
// The run context: what a run takes from the current job and what the steps read.

#include "base/logevent.h"
#include "platform/firebird/protocol.h"

#include <QList>
#include <QString>

namespace ds {

// "TCP" and "LOCAL" (any letter case) choose the protocol; any other text leaves it as it was.
inline void TakeProtocol(int& protocol, const QString& text) {
    if (text.compare(QLatin1String("TCP"), Qt::CaseInsensitive) == 0)
        protocol = fb::Tcp;
    else if (text.compare(QLatin1String("LOCAL"), Qt::CaseInsensitive) == 0)
        protocol = fb::Local;
}

// A copy of a file of the run at a destination off the machine, verified there.
struct CopyRecord {
    QString destination; // its address
    QString object;      // the name there
    qint64 bytes = 0;
    QString sha256; // lower-case hex
};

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
    QString archiveWritten;   // the archive the last zip step of this run wrote
    QList<CopyRecord> copies; // the verified copies this run made
    TLogEvent onLog;
};

} // namespace ds
