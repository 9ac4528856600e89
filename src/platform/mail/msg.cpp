/*
 * Builds the Internet message bytes of a Msg and checks its sender and recipient addresses for the
 * SMTP envelope. compose() validates the sender, recipients and Reply-To, and reads every
 * attachment before any header is written. It then writes the header block and either a single
 * quoted-printable text part or a multipart/mixed body with the text first and one base64 part per
 * attachment. Header values go through the encoders of mimetext.h, and attachment names become RFC
 * 2231 parameters when they are not plain. Boundaries and Message-IDs take their randomness from
 * the system generator.
 */
#include "platform/mail/msg.h"

#include "platform/mail/mailaddress.h"
#include "platform/mail/mailerror.h"
#include "platform/mail/mimetext.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <algorithm>
#include <cctype>

namespace ds::mail {
namespace {

// Longest file name that is still written as a plain quoted parameter; longer names take the
// sectioned form.
constexpr qsizetype kMaxPlainParameter = 60;
// Bytes of the percent-encoded value per numbered section, which keeps each folded parameter line
// short.
constexpr qsizetype kMaxParameterSection = 50;

// One attachment as compose() needs it: a file name already free of control characters and reduced
// to Latin-1, a MIME type, and the raw file bytes.
struct Attachment {
    QString fileName;
    QByteArray contentType;
    QByteArray data;
};

// The file-name part of a path written with "\", "/" or a drive colon.
QString fileNamePart(const QString& path) {
    // Scans back from the end to the last separator: "C:\docs\a.pdf" and "C:a.pdf" both give
    // "a.pdf". A path ending in a separator gives an empty name, and then no name parameters are
    // written.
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
    // A read that stops part way shows only in error(), so this check comes after readAll.
    if (file.error() != QFileDevice::NoError)
        throw MailError(QStringLiteral("Anhang \"%1\" kann nicht gelesen werden: %2")
                            .arg(headerSafe(path), file.errorString()));
    a.fileName = toLatin1Text(headerSafe(fileNamePart(path)));
    a.contentType =
        QMimeDatabase().mimeTypeForFileNameAndData(a.fileName, a.data).name().toLatin1();
    // Keeps the Content-Type header from ever carrying an empty type.
    if (a.contentType.isEmpty())
        a.contentType = "application/octet-stream";
    return a;
}

bool isPlainParameter(const QString& value) {
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == u'"' || c == u'\\')
            return false;
    }
    // Only 1 to 60 printable ASCII characters without quote or backslash qualify, because they can
    // stand between double quotes without escaping.
    return !value.isEmpty() && value.size() <= kMaxPlainParameter;
}

// A header parameter on a folded line of its own: name="value", or for other values the
// RFC 2231 form in ISO-8859-1, split into numbered sections of short lines.
QByteArray parameter(const QByteArray& name, const QString& value) {
    if (isPlainParameter(value))
        return ";\r\n " + name + "=\"" + value.toLatin1() + "\"";
    // The name has already passed toLatin1Text, so toLatin1 loses nothing here. Example: "é.pdf"
    // becomes "%E9.pdf".
    const QByteArray encoded = value.toLatin1().toPercentEncoding();
    QByteArray out;
    qsizetype pos = 0;
    for (int section = 0; pos < encoded.size(); ++section) {
        qsizetype length = std::min<qsizetype>(kMaxParameterSection, encoded.size() - pos);
        // Keep a "%XX" escape in one section.
        if (pos + length < encoded.size()) {
            // With 50-byte slices, a slice whose last byte is '%' gives up one byte, and one whose
            // second-to-last byte is '%' gives up two. Either way, "%E9" is never split across
            // sections. The final slice is never shortened.
            if (encoded.at(pos + length - 1) == '%')
                length -= 1;
            else if (encoded.at(pos + length - 2) == '%')
                length -= 2;
        }
        // Only section 0 carries the charset and the empty language ("name*0*=ISO-8859-1''...").
        // Later sections follow as "name*1*=", "name*2*=", each on its own folded line.
        out += ";\r\n " + name + "*" + QByteArray::number(section) +
               "*=" + (section == 0 ? "ISO-8859-1''" : "") + encoded.mid(pos, length);
        pos += length;
    }
    return out;
}

// Content-Type and Content-Disposition of an attachment.
QByteArray attachmentHeaders(const Attachment& a) {
    QByteArray type = "Content-Type: " + a.contentType;
    QByteArray disposition = "Content-Disposition: attachment";
    if (!a.fileName.isEmpty()) {
        type += parameter("name", a.fileName);
        disposition += parameter("filename", a.fileName);
    }
    return type + "\r\n" + disposition + "\r\nContent-Transfer-Encoding: base64\r\n";
}

// Each body line is transliterated first so that toLatin1 loses nothing, and quotedPrintableLine
// ends every output line with CR LF.
QByteArray textPart(const QStringList& lines) {
    QByteArray out = QByteArray("Content-Type: text/plain; charset=") + Msg::CharSet +
                     "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    for (const QString& line : lines)
        out += quotedPrintableLine(toLatin1Text(line).toLatin1());
    return out;
}

// Returns bytes random bytes as 2 * bytes lowercase hex digits; 8 gives 16 characters.
QByteArray randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return raw.toHex();
}

QByteArray messageId(const QString& sender, const QDateTime& date) {
    // Takes the part after the last at sign. Any character other than a letter, digit, dot or
    // hyphen, or an empty part, makes the domain "localhost", which keeps the ID well formed.
    QByteArray domain = sender.mid(sender.lastIndexOf(u'@') + 1).toLatin1();
    for (char c : domain) {
        if (!(std::isalnum(uchar(c)) || c == '.' || c == '-')) {
            domain = "localhost";
            break;
        }
    }
    if (domain.isEmpty())
        domain = "localhost";
    // Shape: "<" milliseconds since the epoch, ".", 16 hex digits, "@", domain, ">".
    return "<" + QByteArray::number(date.toMSecsSinceEpoch()) + "." + randomHex(8) + "@" + domain +
           ">";
}

} // namespace

QString Msg::senderAddress() const {
    const QString address = From.trimmed();
    if (address.isEmpty())
        throw MailError(QStringLiteral("Absenderadresse fehlt"));
    // An address needs an at sign here, besides passing isUsableAddress.
    if (!address.contains(u'@') || !isUsableAddress(address))
        throw MailError(QStringLiteral("Absenderadresse \"%1\" ungültig").arg(headerSafe(address)));
    return address;
}

QStringList Msg::recipientAddresses() const {
    QStringList result;
    // Only the address part is kept, because the envelope carries no display names.
    for (const MailAddress& a : parseAddressList(SendTo))
        result << a.address;
    if (result.isEmpty())
        throw MailError(QStringLiteral("Keine Empfängeradresse"));
    return result;
}

QByteArray Msg::compose() const {
    const QString sender = senderAddress();
    // The list is parsed here as well as in recipientAddresses so that the display names survive
    // for the To header.
    const QList<MailAddress> recipients = parseAddressList(SendTo);
    if (recipients.isEmpty())
        throw MailError(QStringLiteral("Keine Empfängeradresse"));
    QList<Attachment> files;
    // All files are read up front, so a missing or unreadable attachment throws before any part of
    // the message exists.
    for (const QString& path : m_attachments)
        files << readAttachment(path);

    const QDateTime date = Date.isValid() ? Date : QDateTime::currentDateTime();
    QByteArray head;
    head += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    // Each column is the length of the header name and its blank ("From: " is 6), which tells the
    // encoder where its folding starts.
    head += "From: " + headerAddress({UserName, sender}, 6) + "\r\n";
    if (!ReplyTo.trimmed().isEmpty()) {
        const QString reply = ReplyTo.trimmed();
        if (!isUsableAddress(reply))
            throw MailError(
                QStringLiteral("Antwortadresse \"%1\" ungültig").arg(headerSafe(reply)));
        head += "Reply-To: " + headerAddress({QString(), reply}, 10) + "\r\n";
    }
    QByteArrayList to;
    for (const MailAddress& r : recipients)
        to << headerAddress(r, to.isEmpty() ? 4 : 1);
    head += "To: " + to.join(",\r\n ") + "\r\n";
    head += "Subject: " + encodeHeaderText(Subject, 9) + "\r\n";
    head += "Message-ID: " + messageId(sender, date) + "\r\n";
    if (!Mailer.isEmpty())
        head += "X-Mailer: " + encodeHeaderText(Mailer, 10) + "\r\n";
    head += "MIME-Version: 1.0\r\n";

    // Without attachments, the text part's headers join the main header and no multipart wrapper
    // is written.
    if (files.isEmpty())
        return head + textPart(Text);

    // The boundary is 24 hex digits behind "=_". Quoted-printable puts only hex digits or a line
    // break after '=', and base64 has no '_', so no part body can contain the boundary.
    const QByteArray boundary = "=_QOR_" + randomHex(12);
    QByteArray out = head + "Content-Type: multipart/mixed; boundary=\"" + boundary +
                     "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n";
    // The line break before a boundary belongs to the boundary: one more keeps the text's last.
    out += "--" + boundary + "\r\n" + textPart(Text) + "\r\n";
    for (const Attachment& a : files)
        out += "--" + boundary + "\r\n" + attachmentHeaders(a) + "\r\n" + base64Lines(a.data);
    return out + "--" + boundary + "--\r\n";
}

} // namespace ds::mail
