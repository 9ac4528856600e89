#pragma once
// Starting a peer program from a test and reading what it wrote.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace harness {

struct ProcessResult {
    int exitCode = -1; // -1 when the program did not start, crashed or timed out
    QString output;    // standard output and standard error, merged
};

// Runs program with args (in workDir when given) for at most two minutes.
inline ProcessResult run(const QString& program, const QStringList& args,
                         const QString& workDir = QString()) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return {-1, QStringLiteral("timed out")};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAll())};
}

// Standard output of a program (UTF-8), or a null string when it could not run or failed.
inline QString outputOf(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace harness
