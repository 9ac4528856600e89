/*
 * Sends the result mail of a run and checks a mail server. SendResultMail fills the message from
 * the job and the run log, applies the job's encryption setting, connects, logs in when the job
 * has a password or token command, and sends. CheckMailServer connects the same way but only
 * describes what the server offers. A QuitGuard ends each connection and clears the secrets on
 * every way out. Mail errors become log lines or result text.
 */
#include "run/mail/resultmail.h"

#include "base/clock.h"
#include "platform/mail/mailerror.h"
#include "platform/mail/tokencommand.h"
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
        m_smtp.OAuthToken.clear();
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
    // For example, "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives "a", "" and "b".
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

// The job's encryption setting, its CA file and whether a password may go without TLS.
void applySecurity(mail::SMTP& smtp, const MailJob& job) {
    const QString mode = job.Verschluesselung.trimmed();
    // The setting is trimmed and compared case-insensitively. An empty setting means STARTTLS, and
    // any unknown word throws.
    if (mode.isEmpty() || mode.compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0)
        smtp.Encryption = mail::SmtpSecurity::StartTls;
    else if (mode.compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0)
        smtp.Encryption = mail::SmtpSecurity::Tls;
    else if (mode.compare(QLatin1String("keine"), Qt::CaseInsensitive) == 0)
        smtp.Encryption = mail::SmtpSecurity::None;
    else
        throw mail::MailError(
            QStringLiteral("Verschlüsselung \"%1\" unbekannt (STARTTLS, TLS oder keine)")
                .arg(mode));
    smtp.CaFile = job.CADatei.trimmed();
    const QString allowed = job.KlartextErlaubt.trimmed().toLower();
    const bool explicitly = allowed == QLatin1String("ja") || allowed == QLatin1String("1") ||
                            allowed == QLatin1String("true");
    // Depends on Encryption being set above. A plain login is allowed only without encryption, and
    // then only when the job allows it (ja, 1 or true) or when the host that SMTP::endpoint
    // derives from job.Host and the port is a loopback address.
    smtp.AllowPlainLogin =
        smtp.Encryption == mail::SmtpSecurity::None &&
        (explicitly || mail::SMTP::isLoopback(mail::SMTP::endpoint(job.Host, smtp.Port).first));
}

QString notFound(const QString& host) {
    return QStringLiteral("SMTP-Server \"") + host + QStringLiteral("\" nicht gefunden");
}

bool wantsLogin(const MailJob& job) {
    return !job.AuthPass.isEmpty() || !job.TokenBefehl.trimmed().isEmpty();
}

// Logs in with the job's token or password; the run log learns when it went unencrypted.
void login(mail::SMTP& smtp, const MailJob& job, const TLogEvent& onLog) {
    smtp.UserId = job.AuthUser;
    // A non-blank token command takes precedence over the password, which is then not sent.
    if (!job.TokenBefehl.trimmed().isEmpty())
        smtp.OAuthToken = mail::fetchOAuthToken(job.TokenBefehl, smtp.Timeout, smtp.OnWait);
    else
        smtp.UserPasswd = job.AuthPass;
    const bool ok = smtp.authenticate();
    // The warning is logged even when the login then fails.
    if (smtp.SecretSentInClear())
        logText(onLog, PlainLoginWarning(job.Host));
    if (!ok)
        throw mail::MailError(QStringLiteral("SMTP-Server Authentifizierungsfehler"));
}

void logFailure(const TLogEvent& onLog, const QString& message) {
    logText(onLog, text::delphiFormat(QStringLiteral("-> eMail-Fehler \"%s\""), {message}));
}

} // namespace

QString PlainLoginWarning(const QString& host) {
    return QStringLiteral("Achtung: Passwort unverschlüsselt an SMTP-Server \"") + host +
           QStringLiteral("\" gesendet");
}

QStringList ResultMailBody(const MailJob& job, const QStringList& runLog) {
    QString log;
    // Log lines are joined with CR LF and the whole text is split again, so a line break inside a
    // job field also starts a new line. With one log line "x", the lines end with "UNCPfad:<…>",
    // "" and "x".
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
    // Created before the checks, so that even the early return quits and clears the secrets.
    QuitGuard guard(smtp);
    if (job.Host.isEmpty() || job.Username.isEmpty())
        return false;
    try {
        smtp.Host = job.Host;
        applySecurity(smtp, job);
        msg.UserName = job.Username;
        msg.From = job.EMailAbsender;
        msg.Subject = subject;
        msg.Text = ResultMailBody(job, runLog);
        msg.Mailer = QString::fromLatin1(kResultMailer);
        msg.ReplyTo = job.EMailAbsender;
        msg.SendTo = recipients;
        msg.Date = Clock::now();
        // msg is passed in and may still hold attachments from an earlier use, so they are cleared
        // first.
        msg.clearAttachments();
        if (!job.Anhang.isEmpty())
            msg.addAttachment(job.Anhang);

        if (!smtp.connect())
            throw mail::MailError(smtp.SecurityFailed() ? smtp.ErrorText() : notFound(job.Host));
        if (wantsLogin(job))
            login(smtp, job, onLog);
        if (!smtp.sendMessage(msg))
            throw mail::MailError(QStringLiteral("eMail-Fehler beim Versenden"));
        logText(onLog, QStringLiteral("eMail an <") + recipients + QStringLiteral("> versendet"));
        return true;
    } catch (const mail::MailError& e) {
        logFailure(onLog, e.message());
    } catch (const std::exception& e) {
        // Exceptions of other types are not caught here, but the guard still closes the
        // connection.
        logFailure(onLog, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

bool TestMailServer(mail::SMTP& smtp, const QString& host) {
    MailJob job;
    job.Host = host;
    // Every other field is empty, so STARTTLS is requested and no login is wanted: the result is
    // true exactly when the connection succeeds.
    return CheckMailServer(smtp, job).ok;
}

MailServerTest CheckMailServer(mail::SMTP& smtp, const MailJob& job) {
    // Without a host, no connection is tried and a default result is returned.
    if (job.Host.isEmpty())
        return {};
    QuitGuard guard(smtp);
    smtp.Host = job.Host;
    try {
        applySecurity(smtp, job);
    } catch (const mail::MailError& e) {
        return {false, e.message()};
    }
    if (!smtp.connect())
        return {false, smtp.SecurityFailed() ? smtp.ErrorText() : notFound(job.Host)};
    const mail::SmtpOffers& offers = smtp.offers();
    QStringList lines;
    QString connection = QStringLiteral("SMTP-Server \"%1\": ").arg(job.Host);
    if (smtp.Encryption == mail::SmtpSecurity::Tls)
        connection += QStringLiteral("TLS");
    else if (offers.startTls)
        connection += QStringLiteral("STARTTLS angeboten");
    else
        connection += QStringLiteral("kein STARTTLS angeboten");
    if (offers.encrypted)
        connection +=
            QStringLiteral(", verschlüsselt, Zertifikat gültig bis ") + offers.certificateExpiry;
    else
        connection += QStringLiteral(", unverschlüsselt");
    lines << connection;
    lines << QStringLiteral("Anmeldeverfahren: ") + (offers.mechanisms.isEmpty()
                                                         ? QStringLiteral("keine")
                                                         : offers.mechanisms.join(u' '));
    // A login is judged only when one is wanted, and none is attempted here: the password would be
    // refused when the connection is not encrypted and plain login is not allowed.
    const bool refused = wantsLogin(job) && !offers.encrypted && !smtp.AllowPlainLogin;
    if (refused)
        lines << QStringLiteral("Das Passwort würde ohne Verschlüsselung nicht gesendet");
    return {!refused, lines.join(u'\n')};
}

} // namespace ds
