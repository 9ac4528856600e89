/*
 * Runs the token command directly, without a shell, and returns the first line of its standard
 * output as the token. Failures become a MailError that names only the program. The command gets
 * empty standard input, and its error output is thrown away. While it runs, onWait is called about
 * every 50 ms until the deadline passes.
 */
#include "platform/mail/tokencommand.h"

#include "platform/mail/mailerror.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

namespace ds::mail {
namespace {

// Sets how often onWait is called and the deadline checked while waiting.
constexpr int kWaitSliceMs = 50;

} // namespace

QString fetchOAuthToken(const QString& command, int timeoutMs,
                        const std::function<void()>& onWait) {
    QStringList args = QProcess::splitCommand(command);
    if (args.isEmpty())
        throw MailError(QStringLiteral("Token-Befehl ist leer"));
    const QString program = args.takeFirst();
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // What the command says on standard error is not ours to show: it may name the token.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted())
        throw MailError(
            QStringLiteral("Token-Befehl \"%1\" kann nicht gestartet werden").arg(program));
    const QDeadlineTimer deadline(timeoutMs);
    while (!process.waitForFinished(kWaitSliceMs)) {
        // waitForFinished also returns false once the process has stopped, so this break keeps the
        // loop from spinning until the deadline.
        if (process.state() == QProcess::NotRunning)
            break;
        if (onWait)
            onWait();
        if (deadline.hasExpired()) {
            // Waits after the kill so no process outlives the throw; 60000 ms reads as 60 s.
            process.kill();
            process.waitForFinished();
            throw MailError(QStringLiteral("Token-Befehl \"%1\" endet nicht innerhalb von %2 s")
                                .arg(program)
                                .arg(timeoutMs / 1000.0));
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw MailError(QStringLiteral("Token-Befehl \"%1\" ist mit Fehler %2 beendet")
                            .arg(program)
                            .arg(process.exitCode()));
    const QByteArray out = process.readAllStandardOutput();
    // Without a newline, indexOf gives -1 and left(-1) keeps the whole output.
    const QString token = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    if (token.isEmpty())
        throw MailError(
            QStringLiteral("Token-Befehl \"%1\" hat kein Token ausgegeben").arg(program));
    return token;
}

} // namespace ds::mail
