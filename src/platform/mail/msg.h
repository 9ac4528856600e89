#pragma once
// The mail message: sender, recipients, subject, a plain-text body in ISO-8859-1 and
// attachments, composed into an Internet message (RFC 5322, MIME) when it is sent.
// Values that come from outside (names, subject, addresses) cannot add header lines:
// control characters in them become blanks, and unusable addresses are refused.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace ds::mail {

class Msg {
public:
    QString UserName; // display name of the sender
    QString From;     // sender address
    QString ReplyTo;  // reply address; no Reply-To header when empty
    QString SendTo;   // recipients, comma-separated, each "addr" or "Name <addr>"
    QString Subject;
    QStringList Text; // body lines
    QString Mailer;   // the X-Mailer header; none when empty
    QDateTime Date;   // the Date header; the time of composing when invalid

    static constexpr const char* CharSet = "ISO-8859-1";

    void clearAttachments() { m_attachments.clear(); }
    // The file is read when the message is composed.
    void addAttachment(const QString& path) { m_attachments << path; }
    const QStringList& attachments() const { return m_attachments; }

    // The sender address for MAIL FROM. Throws MailError when it is empty, lacks an at sign
    // or cannot be used in an SMTP command.
    QString senderAddress() const;
    // The recipient addresses for RCPT TO. Throws MailError when there is none or one
    // cannot be used.
    QStringList recipientAddresses() const;

    // The whole message with CR LF line ends, not yet dot-stuffed. Throws MailError for
    // unusable addresses and for attachments that cannot be read.
    QByteArray compose() const;

private:
    QStringList m_attachments;
};

} // namespace ds::mail
