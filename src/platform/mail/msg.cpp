#include "mail/msg.h"

#include "mail/mailaddress.h"
#include "mail/mailerror.h"
#include "mail/mimetext.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <cctype>

namespace ds::mail {
namespace {

struct Attachment {
    QString fileName;
    QByteArray contentType;
    QByteArray data;
};

// The file-name part of a path written with "\", "/" or a drive colon.
QString fileNamePart(const QString& path) {
    qsizetype i = path.size();
    while (i > 0 && path.at(i - 1) != u'\\' && path.at(i - 1) != u'/' && path.at(i - 1) != u':')
        --i;
    return path.mid(i);
}

Attachment readAttachment(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw MailError(QStringLiteral("Anhang \"%1\" kann nicht geöffnet werden: %2")
                            .arg(headerSafe(path), file.errorString()));
    Attachment a;
    a.data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw MailError(QStringLiteral("Anhang \"%1\" kann nicht gelesen werden: %2")
                            .arg(headerSafe(path), file.errorString()));
    a.fileName = toLatin1Text(headerSafe(fileNamePart(path)));
    a.contentType =
        QMimeDatabase().mimeTypeForFileNameAndData(a.fileName, a.data).name().toLatin1();
    if (a.contentType.isEmpty())
        a.contentType = "application/octet-stream";
    return a;
}

bool isPlainParameter(const QString& value) {
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == u'"' || c == u'\\')
            return false;
    }
    return !value.isEmpty();
}

// Content-Type and Content-Disposition of an attachment; names outside printable ASCII in
// the RFC 2231 form.
QByteArray attachmentHeaders(const Attachment& a) {
    QByteArray type = "Content-Type: " + a.contentType;
    QByteArray disposition = "Content-Disposition: attachment";
    if (isPlainParameter(a.fileName)) {
        type += "; name=\"" + a.fileName.toLatin1() + "\"";
        disposition += "; filename=\"" + a.fileName.toLatin1() + "\"";
    } else if (!a.fileName.isEmpty()) {
        const QByteArray encoded = a.fileName.toLatin1().toPercentEncoding();
        type += "; name*=ISO-8859-1''" + encoded;
        disposition += "; filename*=ISO-8859-1''" + encoded;
    }
    return type + "\r\n" + disposition + "\r\nContent-Transfer-Encoding: base64\r\n";
}

QByteArray textPart(const QStringList& lines) {
    QByteArray out = QByteArray("Content-Type: text/plain; charset=") + Msg::CharSet +
                     "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    for (const QString& line : lines)
        out += quotedPrintableLine(toLatin1Text(line).toLatin1());
    return out;
}

QByteArray randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return raw.toHex();
}

QByteArray messageId(const QString& sender, const QDateTime& date) {
    QByteArray domain = sender.mid(sender.lastIndexOf(u'@') + 1).toLatin1();
    for (char c : domain) {
        if (!(std::isalnum(uchar(c)) || c == '.' || c == '-')) {
            domain = "localhost";
            break;
        }
    }
    if (domain.isEmpty())
        domain = "localhost";
    return "<" + QByteArray::number(date.toMSecsSinceEpoch()) + "." + randomHex(8) + "@" + domain +
           ">";
}

} // namespace

QString Msg::senderAddress() const {
    const QString address = From.trimmed();
    if (address.isEmpty())
        throw MailError(QStringLiteral("Absenderadresse fehlt"));
    if (!address.contains(u'@') || !isUsableAddress(address))
        throw MailError(QStringLiteral("Absenderadresse \"%1\" ungültig").arg(headerSafe(address)));
    return address;
}

QStringList Msg::recipientAddresses() const {
    QStringList result;
    for (const MailAddress& a : parseAddressList(SendTo))
        result << a.address;
    if (result.isEmpty())
        throw MailError(QStringLiteral("Keine Empfängeradresse"));
    return result;
}

QByteArray Msg::compose() const {
    const QString sender = senderAddress();
    const QList<MailAddress> recipients = parseAddressList(SendTo);
    if (recipients.isEmpty())
        throw MailError(QStringLiteral("Keine Empfängeradresse"));
    QList<Attachment> files;
    for (const QString& path : m_attachments)
        files << readAttachment(path);

    const QDateTime date = Date.isValid() ? Date : QDateTime::currentDateTime();
    QByteArray head;
    head += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    head += "From: " + headerAddress({UserName, sender}) + "\r\n";
    if (!ReplyTo.trimmed().isEmpty()) {
        const QString reply = ReplyTo.trimmed();
        if (!isUsableAddress(reply))
            throw MailError(
                QStringLiteral("Antwortadresse \"%1\" ungültig").arg(headerSafe(reply)));
        head += "Reply-To: " + headerAddress({QString(), reply}) + "\r\n";
    }
    QByteArrayList to;
    for (const MailAddress& r : recipients)
        to << headerAddress(r);
    head += "To: " + to.join(",\r\n ") + "\r\n";
    head += "Subject: " + encodeHeaderText(Subject) + "\r\n";
    head += "Message-ID: " + messageId(sender, date) + "\r\n";
    if (!Mailer.isEmpty())
        head += "X-Mailer: " + encodeHeaderText(Mailer) + "\r\n";
    head += "MIME-Version: 1.0\r\n";

    if (files.isEmpty())
        return head + textPart(Text);

    const QByteArray boundary = "=_QOR_" + randomHex(12);
    QByteArray out = head + "Content-Type: multipart/mixed; boundary=\"" + boundary +
                     "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n";
    out += "--" + boundary + "\r\n" + textPart(Text);
    for (const Attachment& a : files)
        out += "--" + boundary + "\r\n" + attachmentHeaders(a) + "\r\n" + base64Lines(a.data);
    return out + "--" + boundary + "--\r\n";
}

} // namespace ds::mail
