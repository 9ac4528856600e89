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
};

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

} // namespace ds
