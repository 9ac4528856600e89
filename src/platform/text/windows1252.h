#pragma once
// Windows-1252 ("ANSI") conversion. Qt has no codec for it; Latin-1 differs in 0x80..0x9F.

#include <QByteArray>
#include <QString>

namespace ds::text {

QString fromWindows1252(const QByteArray& bytes);
// Characters that Windows-1252 cannot hold become '?'.
QByteArray toWindows1252(const QString& text);
// True when every character of text has a Windows-1252 code.
bool fitsWindows1252(const QString& text);

} // namespace ds::text
