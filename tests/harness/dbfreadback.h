#pragma once
// Reads a written dBase table back with the independent reader dbfread (tests/harness/dbfdump.py,
// run by the system's python3, which carries the Debian package).

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace ds::test {

struct DbfReadBack {
    QJsonObject table; // see dbfdump.py
    QString error;     // empty when the reader succeeded
};

inline DbfReadBack readBackDbf(const QString& tablePath) {
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStringLiteral("python3");
    QProcess process;
    process.start(python, {QStringLiteral(DS_SOURCE_DIR "/tests/harness/dbfdump.py"), tablePath});
    if (!process.waitForFinished(120000))
        return {{}, QStringLiteral("dbfdump.py did not finish: ") + process.errorString()};
    const QByteArray out = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {{}, QString::fromUtf8(process.readAllStandardError())};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &parseError);
    if (!doc.isObject())
        return {{}, QStringLiteral("dbfdump.py gave no JSON: ") + parseError.errorString()};
    return {doc.object(), {}};
}

} // namespace ds::test
