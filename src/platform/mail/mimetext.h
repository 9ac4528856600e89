#pragma once
// Text encodings of an Internet mail: ISO-8859-1 with transliteration, header words after
// RFC 2047, quoted-printable bodies and base64 attachments. All output lines end in CR LF.

#include <QByteArray>
#include <QString>

namespace ds::mail {

// The text with every character outside ISO-8859-1 replaced by a Latin-1 look-alike
// ("€" -> "EUR", "„" -> '"', "ő" -> 'o'); characters without one become '?'.
QString toLatin1Text(const QString& text);

// A header value that cannot start a new header line: CR, LF and the other control
// characters each become one blank.
QString headerSafe(const QString& text);

// Unstructured header text (a subject): plain when it is printable ASCII, otherwise folded
// RFC 2047 encoded words in ISO-8859-1. headerSafe and toLatin1Text are applied first.
// column is where the value starts on its line ("Subject: " takes 9).
QByteArray encodeHeaderText(const QString& text, int column = 0);

// A display name for an address header: an atom list, a quoted string, or encoded words.
QByteArray encodePhrase(const QString& name, int column = 0);

// One body line (Latin-1 bytes, no line break inside) as quoted-printable lines of at most
// 76 characters, each ended by CR LF.
QByteArray quotedPrintableLine(const QByteArray& line);

// Binary data as base64 lines of 76 characters, each ended by CR LF.
QByteArray base64Lines(const QByteArray& data);

} // namespace ds::mail
