/*
 * Parses a job's recipient list into name-and-address pairs and formats one pair for a mail
 * header. splitEntries cuts the list at commas outside quotes and angle brackets. parseEntry takes
 * the last bracketed part of each entry as the address and the text before it as the display name,
 * and parseAddressList rejects any address that isUsableAddress refuses. headerAddress encodes the
 * name with encodePhrase and decides whether the bracketed address still fits on the name's last
 * line.
 */
#include "platform/mail/mailaddress.h"

#include "platform/mail/mailerror.h"
#include "platform/mail/mimetext.h"

namespace ds::mail {
namespace {

// Splits at commas outside double quotes and angle brackets.
QStringList splitEntries(const QString& list) {
    QStringList entries;
    QString current;
    bool quoted = false;
    bool bracket = false;
    for (QChar c : list) {
        if (c == u'"' && !bracket)
            quoted = !quoted;
        else if (c == u'<' && !quoted)
            bracket = true;
        else if (c == u'>' && !quoted)
            bracket = false;
        if (c == u',' && !quoted && !bracket) {
            entries << current;
            current.clear();
        } else {
            current += c;
        }
    }
    entries << current;
    return entries;
}

QString unquote(QString name) {
    name = name.trimmed();
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) {
        name = name.mid(1, name.size() - 2);
        name.replace(QLatin1String("\\\""), QLatin1String("\""));
        name.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    }
    return name;
}

MailAddress parseEntry(const QString& entry) {
    // The last "<" is taken, so a "<" inside the display name does not become the address.
    const qsizetype open = entry.lastIndexOf(u'<');
    if (open < 0)
        return {QString(), entry.trimmed()};
    const qsizetype close = entry.indexOf(u'>', open);
    // Only blanks may follow the closing bracket; a missing ">" or trailing text refuses the
    // entry.
    if (close < 0 || !entry.mid(close + 1).trimmed().isEmpty())
        throw MailError(QStringLiteral("Empfängerangabe \"%1\" ungültig").arg(headerSafe(entry)));
    return {unquote(entry.left(open)), entry.mid(open + 1, close - open - 1).trimmed()};
}

} // namespace

bool isUsableAddress(const QString& address) {
    if (address.isEmpty())
        return false;
    for (QChar c : address) {
        const char16_t u = c.unicode();
        // Refuses control characters, the blank, DEL, anything beyond ASCII and both angle
        // brackets.
        if (u <= 0x20 || u >= 0x7F || u == '<' || u == '>')
            return false;
    }
    return true;
}

QList<MailAddress> parseAddressList(const QString& list) {
    QList<MailAddress> result;
    for (const QString& entry : splitEntries(list)) {
        // Blank entries, such as the one after a trailing comma, are skipped instead of refused.
        if (entry.trimmed().isEmpty())
            continue;
        const MailAddress address = parseEntry(entry);
        if (!isUsableAddress(address.address))
            throw MailError(QStringLiteral("Empfängeradresse \"%1\" ungültig")
                                .arg(headerSafe(address.address)));
        result << address;
    }
    return result;
}

QByteArray headerAddress(const MailAddress& address, int column) {
    const QByteArray addr = "<" + address.address.toUtf8() + ">";
    const QByteArray name = encodePhrase(address.name, column);
    if (name.isEmpty())
        return addr;
    // lastLine counts the last line of a folded name including its leading blank, or the whole
    // name when it did not fold.
    const qsizetype lastLine = name.size() - (name.lastIndexOf('\n') + 1);
    // Example: column 4, a 20-character name and a 30-character "<address>" give 4+20+1+30 = 55,
    // so the address stays on the name's line.
    const bool fits = (name.contains('\n') ? lastLine : column + lastLine) + 1 + addr.size() <= 78;
    return name + (fits ? " " : "\r\n ") + addr;
}

} // namespace ds::mail
