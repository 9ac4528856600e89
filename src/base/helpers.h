#pragma once
// Text, path and list helpers shared by the job file, the runner and the steps.
// Positions are counted from 1 where the helpers speak of positions; comparisons are exact.

#include <QString>
#include <QStringList>

namespace ds {

// The value of the leading part of s that reads as an integer ('12abc' -> 12, '$1F;' -> 31).
qint32 LeadingInt(const QString& s);

// Splits s at sep into list (cleared first). Quoted items ("..." with "" for one quote) may
// hold the separator. With skipBlanks, characters 1..32 around items are skipped and end an item.
void SplitList(const QString& s, QStringList& list, QChar sep, bool skipBlanks);

// Item index (from 0) of s split by SplitList; empty when index is out of range.
QString ListItem(const QString& s, int index, QChar sep, bool skipBlanks);

// The text after the first ch; empty when ch does not occur.
QString TextAfter(const QString& s, QChar ch);
// The text before the first ch; all of s when ch does not occur.
QString TextBefore(const QString& s, QChar ch);

// Joins a directory (or an existing file, whose directory is then meant) and a name with
// exactly one separator: the one the directory already uses, else the native one.
QString JoinPath(const QString& dir, const QString& name);

// Replaces search by replacement until search no longer occurs in s.
void ReplaceAll(const QString& search, const QString& replacement, QString& s);

// Separators of a path: "\", "/" and ":".
bool isPathSeparator(QChar c);
// Everything up to and including the last separator (empty when there is none).
QString DirectoryPart(const QString& path);
// The part after the last separator.
QString FileNamePart(const QString& path);

// Quotes a field for a "~"-separated line so that SplitList gives it back unchanged:
// a value holding the separator or beginning with a double quote is written in double quotes
// with inner quotes doubled; any other value stays as it is.
QString QuoteListItem(const QString& value, QChar sep);

} // namespace ds
