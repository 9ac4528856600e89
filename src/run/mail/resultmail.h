#pragma once
// The result mail of a run and the mail server test of the job check. Both work through the
// main window's mail components, which live as long as the window.

#include "base/logevent.h"
#include "base/version.h"
#include "platform/mail/msg.h"
#include "platform/mail/smtp.h"

#include <QString>
#include <QStringList>

namespace ds {

// The job fields the result mail reads, taken from the current job row at the time of the call.
struct MailJob {
    QString Name;
    QString Kommentar;
    QString Servername;
    QString Datenpfad;
    QString UNCPfad;
    QString Host;          // mail server, optionally "host:port"
    QString Username;      // the sender's display name
    QString EMailAbsender; // the sender's address, also the reply address
    QString AuthUser;
    QString AuthPass; // login only when set; never logged
    QString Anhang;   // path of one file to attach, or empty
    // Datensicherung.conf: "STARTTLS" (also empty), "TLS" or "keine".
    QString Verschluesselung;
    QString CADatei;         // certificates of the company's own authority, or empty
    QString TokenBefehl;     // prints an OAuth2 access token; used in place of AuthPass
    QString KlartextErlaubt; // "ja": with "keine", a password may go to a remote server
};

// The run log's line when the password or token went to the server without encryption.
QString PlainLoginWarning(const QString& host);

// The mailer identification sent as the X-Mailer header.
inline constexpr const char* kResultMailer = "QOR-Backup-Programm " DS_VERSION;

// The body of the result mail: the job's identifying lines, an empty line, the run log.
QStringList ResultMailBody(const MailJob& job, const QStringList& runLog);

// Mails the run log to recipients (comma-separated, "addr" or "Name <addr>") with subject.
// Returns true when the server took the message. Logs one line through onLog: "eMail an
// <recipients> versendet" or "-> eMail-Fehler \"...\""; nothing when Host or Username is
// empty. The connection is always closed, and the password does not stay in smtp.
bool SendResultMail(mail::SMTP& smtp, mail::Msg& msg, const MailJob& job, const QStringList& runLog,
                    const TLogEvent& onLog, const QString& recipients, const QString& subject);

// True when host is empty or a mail server there greets us; closes the connection again.
bool TestMailServer(mail::SMTP& smtp, const QString& host);

// The mail server check of "Testen": connects as a mail of job would (encryption, CA file) and
// tells in German what the server offers (STARTTLS, login mechanisms) and whether its
// certificate holds. ok is false when the server is not reached, TLS fails, or the job's
// password or token would not be sent for want of encryption. An empty Host passes, with no
// report.
struct MailServerTest {
    bool ok = true;
    QString report;
};
MailServerTest CheckMailServer(mail::SMTP& smtp, const MailJob& job);

} // namespace ds
