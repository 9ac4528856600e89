/*
 * Text, list and path helpers. LeadingInt rests on a private integer parser that reports the
 * 1-based position where reading stopped. SplitList reads separated, optionally quoted lists;
 * ListItem builds on it and QuoteListItem writes for it. The path helpers treat backslash, slash
 * and colon alike as separators.
 */
#include "base/helpers.h"

#include <QDir>
#include <QFileInfo>
#include <limits>

namespace ds {
namespace {

struct ParsedInt {
    bool ok = false;
    qint32 value = 0;
    qsizetype errorPos = 0; // 1-based position of the first character that does not fit
};

int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// Accepts leading spaces, one sign and a hexadecimal prefix ("$", "x", "X" or "0x"), then digits
// up to the end of the text; anything left over fails the parse.
ParsedInt parseInt(const QString& s) {
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && s.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < n && (s.at(i) == u'+' || s.at(i) == u'-')) {
        negative = s.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (s.at(i) == u'$' || s.at(i) == u'x' || s.at(i) == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && s.at(i) == u'0' && (s.at(i + 1) == u'x' || s.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    qint64 value = 0;
    // A decimal number may reach 2147483647, or 2147483648 when negative; a digit that would pass
    // that limit stops reading there. Hexadecimal keeps only the low 32 bits, so "$FFFFFFFF" and
    // "$1FFFFFFFF" both read as -1.
    const qint64 limit = negative ? qint64(std::numeric_limits<qint32>::max()) + 1
                                  : qint64(std::numeric_limits<qint32>::max());
    const qsizetype firstDigit = i;
    while (i < n) {
        const int d =
            base == 16
                ? hexDigit(s.at(i))
                : (s.at(i).isDigit() && s.at(i).unicode() < 128 ? s.at(i).unicode() - '0' : -1);
        if (d < 0)
            break;
        const qint64 next = value * base + d;
        if (next > limit && base == 10)
            break;
        value = base == 16 ? (next & 0xFFFFFFFFLL) : next;
        ++i;
    }
    ParsedInt r;
    // Having no digits, or having characters after them, both fail: "12abc" stops at "a" with i =
    // 2, so errorPos is 3.
    if (i == firstDigit || i < n) {
        r.errorPos = i + 1;
        return r;
    }
    r.ok = true;
    if (base == 16)
        r.value = negative ? -qint32(quint32(value)) : qint32(quint32(value));
    else
        r.value = qint32(negative ? -value : value);
    return r;
}

bool isBlank(QChar c) {
    // NUL is not a blank, because SplitList treats it as the end of the text.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

qint32 LeadingInt(const QString& s) {
    if (s.isEmpty())
        return 0;
    const ParsedInt whole = parseInt(s);
    if (whole.ok)
        return whole.value;
    // On failure the part before errorPos is parsed again. "12abc" fails at 3 and "12" gives 12;
    // "$1F;" fails at 4 and "$1F" gives 31; "abc" fails at 1 and the empty head gives 0.
    const ParsedInt head = parseInt(s.left(whole.errorPos - 1));
    return head.ok ? head.value : 0;
}

void SplitList(const QString& text, QStringList& list, QChar sep, bool skipBlanks) {
    list.clear();
    list.reserve(text.count(sep) + 1);
    const QChar* p = text.constData();
    // Reading stops at the first NUL character, as if the text ended there.
    qsizetype nulAt = text.indexOf(QChar(0));
    const QChar* const end = p + (nulAt < 0 ? text.size() : nulAt);
    auto skip = [&] {
        if (skipBlanks)
            while (p < end && isBlank(*p))
                ++p;
    };
    skip();
    // An empty text, or one that is all blanks with skipBlanks, gives an empty list rather than
    // one empty item.
    if (p >= end)
        return;
    for (;;) {
        if (p < end && *p == u'"') {
            QString item;
            ++p;
            while (p < end) {
                if (*p == u'"') {
                    if (p + 1 < end && p[1] == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += *p++;
            }
            list.append(item);
        } else {
            const QChar* start = p;
            // With skipBlanks a blank ends an item even without a separator, so "a b" gives "a"
            // and "b".
            while (p < end && *p != sep && !(skipBlanks && isBlank(*p)))
                ++p;
            list.append(QString(start, p - start));
        }
        skip();
        if (p >= end)
            return;
        // The loop goes on after a separator even at the end, so "a~" gives "a" and an empty item,
        // and "~b" gives an empty item and "b".
        if (*p == sep) {
            ++p;
            skip();
        }
    }
}

QString ListItem(const QString& s, int index, QChar sep, bool skipBlanks) {
    if (index < 0)
        return {};
    QStringList list;
    SplitList(s, list, sep, skipBlanks);
    // The whole text is split again on each call.
    return index < list.size() ? list.at(index) : QString();
}

QString TextAfter(const QString& s, QChar ch) {
    const qsizetype p = s.indexOf(ch);
    return p < 0 ? QString() : s.mid(p + 1);
}

QString TextBefore(const QString& s, QChar ch) {
    const qsizetype p = s.indexOf(ch);
    return p < 0 ? s : s.left(p);
}

bool isPathSeparator(QChar c) {
    // The colon counts, so "C:x.txt" has the directory part "C:" and the file name part "x.txt".
    return c == u'\\' || c == u'/' || c == u':';
}

static qsizetype lastSeparator(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (isPathSeparator(path.at(i)))
            return i;
    return -1;
}

QString DirectoryPart(const QString& path) {
    // With no separator lastSeparator is -1, so the directory part is empty and the file name part
    // is all of path.
    return path.left(lastSeparator(path) + 1);
}

QString FileNamePart(const QString& path) {
    return path.mid(lastSeparator(path) + 1);
}

QString JoinPath(const QString& dirIn, const QString& name) {
    if (dirIn.isEmpty())
        return name;
    QString dir = dirIn;
    const QString last = FileNamePart(dir);
    // Only a last part with a dot is checked on disk, and only an existing non-directory is
    // replaced by its folder; a folder whose name has a dot stays as it is.
    if (!last.isEmpty() && last.contains(u'.')) {
        const QFileInfo info(dir);
        if (info.exists() && !info.isDir())
            dir = DirectoryPart(dir);
    }
    // Only "\" and "/" are looked for, not ":": "a/b" and "c" give "a/b/c", and a directory
    // without a slash gets the native separator.
    if (!dir.isEmpty() && !(dir.endsWith(u'\\') || dir.endsWith(u'/'))) {
        QChar sep = QDir::separator();
        for (qsizetype i = dir.size() - 1; i >= 0; --i) {
            if (dir.at(i) == u'\\' || dir.at(i) == u'/') {
                sep = dir.at(i);
                break;
            }
        }
        dir += sep;
    }
    return dir + name;
}

void ReplaceAll(const QString& search, const QString& replacement, QString& s) {
    if (search.isEmpty())
        return;
    if (replacement.contains(search)) {
        // Searching again from the start would never end: replace once, left to right.
        s.replace(search, replacement);
        return;
    }
    // Each pass searches from the start again, so occurrences formed by a replacement are replaced
    // too: "aab" with "ab" replaced by "b" becomes "ab", then "b".
    qsizetype p = s.indexOf(search);
    while (p >= 0) {
        s.replace(p, search.size(), replacement);
        p = s.indexOf(search);
    }
}

QString QuoteListItem(const QString& value, QChar sep) {
    // "a~b" becomes "a~b" in double quotes, and a value starting with a quote gets its quote
    // doubled inside the outer pair, which SplitList reads back as one quote.
    if (!value.contains(sep) && !value.startsWith(u'"'))
        return value;
    QString quoted = value;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace ds
