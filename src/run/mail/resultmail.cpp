#include "run/mail/resultmail.h"

#include "base/clock.h"
#include "platform/mail/mailerror.h"
#include "platform/text/delphiformat.h"

namespace ds {
namespace {

// Closes the mail connection however the routine ends, and forgets the password.
class QuitGuard {
public:
    explicit QuitGuard(mail::SMTP& smtp) : m_smtp(smtp) {}
    ~QuitGuard() {
        m_smtp.quit();
        m_smtp.UserPasswd.clear();
    }
    QuitGuard(const QuitGuard&) = delete;
    QuitGuard& operator=(const QuitGuard&) = delete;

private:
    mail::SMTP& m_smtp;
};

// Splits text into lines at CR, LF or CR LF; a line break at the end starts no further line.
QStringList splitLines(const QString& text) {
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            current += c;
            continue;
        }
        lines << current;
        current.clear();
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
    }
    if (!current.isEmpty())
        lines << current;
    return lines;
}

void logFailure(const TLogEvent& onLog, const QString& message) {
    logText(onLog, text::delphiFormat(QStringLiteral("-> eMail-Fehler \"%s\""), {message}));
}

} // namespace

QStringList ResultMailBody(const MailJob& job, const QStringList& runLog) {
    QString log;
    for (const QString& line : runLog)
        log += line + QStringLiteral("\r\n");
    const QString text = QStringLiteral("Job: ") + job.Name + u'\n' + QStringLiteral("Komentar:<") +
                         job.Kommentar + QStringLiteral(">\n") + QStringLiteral("Servername:<") +
                         job.Servername + QStringLiteral(">  Datenpfad:<") + job.Datenpfad +
                         QStringLiteral(">\n") + QStringLiteral("UNCPfad:<") + job.UNCPfad +
                         QStringLiteral(">") + QStringLiteral("\n\n") + log;
    return splitLines(text);
}

bool SendResultMail(mail::SMTP& smtp, mail::Msg& msg, const MailJob& job, const QStringList& runLog,
                    const TLogEvent& onLog, const QString& recipients, const QString& subject) {
    QuitGuard guard(smtp);
    if (job.Host.isEmpty() || job.Username.isEmpty())
        return false;
    try {
        smtp.Host = job.Host;
        msg.UserName = job.Username;
        msg.From = job.EMailAbsender;
        msg.Subject = subject;
        msg.Text = ResultMailBody(job, runLog);
        msg.Mailer = QString::fromLatin1(kResultMailer);
        msg.ReplyTo = job.EMailAbsender;
        msg.SendTo = recipients;
        msg.Date = Clock::now();
        msg.clearAttachments();
        if (!job.Anhang.isEmpty())
            msg.addAttachment(job.Anhang);

        if (!smtp.connect())
            throw mail::MailError(QStringLiteral("SMTP-Server \"") + job.Host +
                                  QStringLiteral("\" nicht gefunden"));
        if (!job.AuthPass.isEmpty()) {
            smtp.UserPasswd = job.AuthPass;
            smtp.UserId = job.AuthUser;
            if (!smtp.authenticate())
                throw mail::MailError(QStringLiteral("SMTP-Server Authentifizierungsfehler"));
        }
        if (!smtp.sendMessage(msg))
            throw mail::MailError(QStringLiteral("eMail-Fehler beim Versenden"));
        logText(onLog, QStringLiteral("eMail an <") + recipients + QStringLiteral("> versendet"));
        return true;
    } catch (const mail::MailError& e) {
        logFailure(onLog, e.message());
    } catch (const std::exception& e) {
        logFailure(onLog, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

bool TestMailServer(mail::SMTP& smtp, const QString& host) {
    if (host.isEmpty())
        return true;
    QuitGuard guard(smtp);
    smtp.Host = host;
    smtp.connect();
    return !smtp.Failed();
}

} // namespace ds
