#include "platform/text/windows1252.h"

#include <array>
#include <cstring>

namespace ds::text {
namespace {

// Code points of 0x80..0x9F; 0 marks the five bytes that have no character (kept as C1 controls).
constexpr std::array<char16_t, 32> kHighBlock = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

int encode(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i) {
        if (kHighBlock[i] == c && c != 0)
            return 0x80 + i;
    }
    if (c >= 0x80 && c <= 0x9F && kHighBlock[c - 0x80] == 0)
        return c; // undefined bytes round-trip as their C1 control
    return -1;
}

// True when a byte lies in 0x80..0x9F (top bits 100), looked at eight bytes at a time.
bool hasHighBlockByte(const QByteArray& bytes) {
    const char* data = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        if (word & ~(word << 1) & ~(word << 2) & 0x8080808080808080ULL)
            return true;
    }
    for (; i < n; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b >= 0x80 && b <= 0x9F)
            return true;
    }
    return false;
}

} // namespace

QString fromWindows1252(const QByteArray& bytes) {
    // Windows-1252 is Latin-1 but for 0x80..0x9F: Qt's Latin-1 decoder (many bytes at a time)
    // first, then the few bytes of that block put right.
    QString out = QString::fromLatin1(bytes);
    if (!hasHighBlockByte(bytes))
        return out;
    const char* data = bytes.constData();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b >= 0x80 && b <= 0x9F && kHighBlock[b - 0x80] != 0)
            out[i] = QChar(kHighBlock[b - 0x80]);
    }
    return out;
}

QByteArray toWindows1252(const QString& text) {
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // A character beyond the 16-bit range is two units of the string but one "?".
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        const int code = encode(ch.unicode());
        *dst++ = code < 0 ? '?' : char(code);
    }
    out.truncate(dst - out.data());
    return out;
}

bool fitsWindows1252(const QString& text) {
    for (QChar ch : text) {
        if (encode(ch.unicode()) < 0)
            return false;
    }
    return true;
}

} // namespace ds::text
