/*
 * Prepares text for mail headers and bodies. Header values first go through headerSafe, which
 * turns control characters into blanks, and toLatin1Text, which replaces characters above U+00FF
 * with ASCII look-alikes or "?". They then stay plain or become ISO-8859-1 Q-encoded words folded
 * to at most 78 characters per line. Display names are also quoted when they hold specials. Body
 * text is written line by line as quoted-printable or cut into base64 lines of 76 characters.
 */
#include "platform/mail/mimetext.h"

#include <QHash>
#include <algorithm>

namespace ds::mail {
namespace {

constexpr int kMaxQpLine = 76;
constexpr int kMaxHeaderLine = 78;
constexpr int kWordFrame = 17;                   // "=?ISO-8859-1?Q?" + "?=" around the payload
// 75 minus 17 leaves 58 payload characters per encoded word.
constexpr int kMaxWordPayload = 75 - kWordFrame; // an encoded word has at most 75 characters
constexpr int kMaxPlainHeader = 900;             // longer plain values are encoded, which may fold

const QHash<char32_t, QString>& lookAlikes() {
    static const QHash<char32_t, QString> table = {
        {0x20AC, "EUR"}, {0x201A, "'"},    {0x0192, "f"}, {0x201E, "\""}, {0x2026, "..."},
        {0x2020, "+"},   {0x2021, "+"},    {0x02C6, "^"}, {0x2030, "%o"}, {0x0160, "S"},
        {0x2039, "<"},   {0x0152, "OE"},   {0x017D, "Z"}, {0x2018, "'"},  {0x2019, "'"},
        {0x201C, "\""},  {0x201D, "\""},   {0x2022, "*"}, {0x2013, "-"},  {0x2014, "-"},
        {0x02DC, "~"},   {0x2122, "(TM)"}, {0x0161, "s"}, {0x203A, ">"},  {0x0153, "oe"},
        {0x017E, "z"},   {0x0178, "Y"},    {0x2212, "-"}, {0x00A0, " "},
    };
    return table;
}

// Table entries win first; otherwise the compatibility decomposition drops non-spacing marks. A
// result that still holds a character above U+00FF, or nothing at all, becomes "?".
QString lookAlike(char32_t c) {
    const auto it = lookAlikes().constFind(c);
    if (it != lookAlikes().constEnd())
        return *it;
    // Compatibility decomposition without accents: "ő" -> "o", "ﬁ" -> "fi".
    const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
    QString kept;
    for (QChar d : decomposed) {
        if (d.category() == QChar::Mark_NonSpacing)
            continue;
        if (d.unicode() > 0xFF)
            return QStringLiteral("?");
        kept += d;
    }
    return kept.isEmpty() ? QStringLiteral("?") : kept;
}

bool isPlainHeaderChar(char16_t c) {
    return c >= 0x20 && c < 0x7F;
}

// Characters that may stand for themselves in a Q-encoded word of a phrase (RFC 2047, 5.3).
bool isQWordChar(uchar c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '*' || c == '+' || c == '-' || c == '/';
}

QByteArray hexByte(uchar c) {
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out("=");
    out += digits[c >> 4];
    out += digits[c & 15];
    return out;
}

// Q-encoded words for the text, separated by CR LF and a blank (folding white space
// between encoded words is dropped by the reader). The first word starts at column, so that
// no line grows beyond 78 characters.
QByteArray encodedWords(const QString& text, int column) {
    // Callers pass text already reduced by toLatin1Text, so this conversion loses nothing.
    const QByteArray bytes = text.toLatin1();
    QByteArray out;
    QByteArray payload;
    // Only the first word shares its line with the header name. Example: at column 40 it gets
    // 78-40-17 = 21 payload characters; later words start a continuation line and get the full 58.
    int limit = std::min(kMaxWordPayload, kMaxHeaderLine - column - kWordFrame);
    auto flush = [&] {
        if (payload.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?ISO-8859-1?Q?" + payload + "?=";
        payload.clear();
        limit = kMaxWordPayload;
    };
    for (char ch : bytes) {
        const uchar c = uchar(ch);
        // A blank becomes "_", and all other non-word bytes become "=XX", for example 0xE4 becomes
        // "=E4".
        const QByteArray piece = c == ' '         ? QByteArray("_")
                                 : isQWordChar(c) ? QByteArray(1, ch)
                                                  : hexByte(c);
        // A piece is never split: the word is closed before a piece that would overflow it, so
        // "=E4" stays within one word.
        if (payload.size() + piece.size() > limit)
            flush();
        payload += piece;
    }
    // Empty text produces empty output.
    flush();
    return out;
}

bool needsEncoding(const QString& text) {
    // A literal "=?" would be read as the start of an encoded word, so such text is encoded, and
    // so is any value above 900 characters.
    if (text.size() > kMaxPlainHeader || text.contains(QLatin1String("=?")))
        return true;
    for (QChar c : text) {
        if (!isPlainHeaderChar(c.unicode()))
            return true;
    }
    return false;
}

bool isAtomText(const QString& text) {
    // A name holding any of these, such as "Meier, Hans", must be quoted or encoded.
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    for (QChar c : text) {
        if (specials.contains(c))
            return false;
    }
    return true;
}

} // namespace

QString toLatin1Text(const QString& text) {
    QString out;
    out.reserve(text.size());
    // toUcs4 joins surrogate pairs, so a character outside the BMP is looked up as one code point.
    for (char32_t c : text.toUcs4()) {
        if (c <= 0xFF)
            out += QChar(char16_t(c));
        else
            out += lookAlike(c);
    }
    return out;
}

QString headerSafe(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    }
    return out;
}

QByteArray encodeHeaderText(const QString& text, int column) {
    const QString value = toLatin1Text(headerSafe(text));
    if (!needsEncoding(value))
        return value.toLatin1();
    return encodedWords(value, column);
}

QByteArray encodePhrase(const QString& name, int column) {
    // Blanks at either end are trimmed before deciding, so they are neither encoded nor quoted.
    const QString value = toLatin1Text(headerSafe(name)).trimmed();
    if (needsEncoding(value))
        return encodedWords(value, column);
    if (isAtomText(value))
        return value.toLatin1();
    // Quotes and backslashes get a backslash. Example: Hans "HM" Meier becomes "Hans \"HM\" Meier"
    // in quotes.
    QByteArray quoted = "\"";
    for (QChar c : value) {
        if (c == u'"' || c == u'\\')
            quoted += '\\';
        quoted += char(c.unicode());
    }
    return quoted + "\"";
}

QByteArray quotedPrintableLine(const QByteArray& line) {
    QByteArray out;
    QByteArray current;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const uchar c = uchar(line.at(i));
        const bool last = i + 1 == line.size();
        // A blank or tab is literal only when something follows it on the line; a trailing one is
        // encoded.
        const bool literal =
            (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        const QByteArray piece = literal ? QByteArray(1, char(c)) : hexByte(c);
        // Room for the soft break "=" unless this piece ends the line.
        const int limit = last ? kMaxQpLine : kMaxQpLine - 1;
        if (current.size() + piece.size() > limit) {
            out += current + "=\r\n";
            current.clear();
        }
        current += piece;
    }
    // An empty input line yields just CR LF.
    return out + current + "\r\n";
}

QByteArray base64Lines(const QByteArray& data) {
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    // CR LF adds two bytes for each 76 characters, which is size/38 extra bytes.
    out.reserve(encoded.size() + encoded.size() / 38 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += kMaxQpLine)
        out += encoded.mid(i, kMaxQpLine) + "\r\n";
    return out;
}

} // namespace ds::mail
