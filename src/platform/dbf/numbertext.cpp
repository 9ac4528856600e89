#include "platform/dbf/numbertext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace ds::dbf {
namespace {

// Adds one to a string of decimal digits, which may grow by one digit.
void incrementDigits(QByteArray& digits) {
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.prepend('1');
}

QByteArray signedText(bool negative, QByteArray text) {
    const bool zero =
        std::all_of(text.cbegin(), text.cend(), [](char c) { return c == '0' || c == '.'; });
    return negative && !zero ? "-" + text : text;
}

// The decimal text of digits * 10^-scale with exactly `decimals` decimals.
QByteArray roundedText(bool negative, QByteArray digits, int scale, int decimals) {
    if (digits.size() < scale + 1)
        digits.prepend(QByteArray(scale + 1 - digits.size(), '0'));
    if (decimals >= scale) {
        digits.append(QByteArray(decimals - scale, '0'));
    } else {
        const bool up = digits[digits.size() - scale + decimals] >= '5';
        digits.chop(scale - decimals);
        if (up)
            incrementDigits(digits);
    }
    QByteArray intPart = digits.left(digits.size() - decimals);
    while (intPart.size() > 1 && intPart.front() == '0')
        intPart.remove(0, 1);
    QByteArray text = intPart;
    if (decimals > 0)
        text += '.' + digits.right(decimals);
    return signedText(negative, text);
}

// Room for the text of any magnitude below 1e21 with up to 100 decimals, and one byte in
// front for a carry.
constexpr int kTextCapacity = 128;

bool allZero(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '.'; });
}

// text (digits with one more decimal than wanted, the value's exact expansion) rounded half
// away from zero to one decimal less. text[-1] must be writable: a carry may add a digit.
std::string_view roundedAway(char* text, char* end) {
    const bool up = end[-1] >= '5';
    --end;
    if (end[-1] == '.')
        --end;
    if (!up)
        return {text, size_t(end - text)};
    for (char* p = end; p > text;) {
        --p;
        if (*p == '.')
            continue;
        if (*p != '9') {
            ++*p;
            return {text, size_t(end - text)};
        }
        *p = '0';
    }
    *--text = '1';
    return {text, size_t(end - text)};
}

// magnitude (not negative) with d decimals, rounded half away from zero as Qt's 'f' format
// does, in buffer (kTextCapacity bytes). A correctly rounded text is the same from any
// formatter except on an exact tie, which only a value with at most d + 1 binary fraction
// digits can hit; such a value has an exact decimal expansion with d + 1 decimals, which is
// rounded here by hand. Huge values take Qt's way. Empty when the text would not fit the buffer.
std::string_view fixedText(char* buffer, double magnitude, int d) {
    char* const text = buffer + 1;
    char* const limit = buffer + kTextCapacity;
    if (magnitude < 1e15) {
        const double twiceScaled = std::ldexp(magnitude, d + 1);
        const bool tiePossible = twiceScaled == std::trunc(twiceScaled);
        const auto [end, error] = std::to_chars(text, limit, magnitude, std::chars_format::fixed,
                                                tiePossible ? d + 1 : d);
        if (error == std::errc())
            return tiePossible ? roundedAway(text, end) : std::string_view(text, end - text);
    }
    const QByteArray qt = QByteArray::number(magnitude, 'f', d);
    if (qt.size() >= kTextCapacity)
        return {};
    std::copy(qt.begin(), qt.end(), text);
    return {text, size_t(qt.size())};
}

// text right-aligned in out's width bytes, with a minus sign in front.
bool putAligned(char* out, int width, bool minus, std::string_view text) {
    const qsizetype size = qsizetype(text.size()) + (minus ? 1 : 0);
    if (text.empty() || size > width)
        return false;
    char* const start = out + width - size;
    std::fill(out, start, ' ');
    if (minus)
        *start = '-';
    std::copy(text.begin(), text.end(), out + width - qsizetype(text.size()));
    return true;
}

template <typename Format>
std::optional<QByteArray> fitted(int width, int decimals, Format format) {
    for (int d = decimals; d >= 0; --d) {
        const QByteArray text = format(d);
        if (text.size() <= width)
            return QByteArray(width - text.size(), ' ') + text;
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> scaledNumberText(qint64 unscaled, int scale, int width, int decimals) {
    const bool negative = unscaled < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(unscaled) : quint64(unscaled);
    const QByteArray digits = QByteArray::number(magnitude);
    return fitted(width, decimals,
                  [&](int d) { return roundedText(negative, digits, std::max(scale, 0), d); });
}

bool putIntegerNumber(char* out, qint64 value, int width, int decimals) {
    if (decimals > 0 || width <= 0 || width > 20) {
        const std::optional<QByteArray> text = scaledNumberText(value, 0, width, decimals);
        if (text)
            std::copy(text->begin(), text->end(), out);
        return text.has_value();
    }
    // Whole numbers in whole-number fields, the common case.
    char digits[21];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    return error == std::errc() && putAligned(out, width, false, {digits, size_t(end - digits)});
}

bool putDoubleNumber(char* out, double value, int width, int decimals) {
    const double magnitude = std::fabs(value);
    // Not even the integer part of a magnitude from 1e21 on fits a field of up to 21 digits.
    if (!std::isfinite(value) || width <= 0 || (magnitude >= 1e21 && width <= 21))
        return false;
    char buffer[kTextCapacity];
    for (int d = decimals; d >= 0; --d) {
        const std::string_view text = fixedText(buffer, magnitude, d);
        if (putAligned(out, width, std::signbit(value) && !allZero(text), text))
            return true;
    }
    return false;
}

std::optional<QByteArray> integerNumberText(qint64 value, int width, int decimals) {
    QByteArray text(std::max(width, 0), ' ');
    if (!putIntegerNumber(text.data(), value, width, decimals))
        return std::nullopt;
    return text;
}

std::optional<QByteArray> doubleNumberText(double value, int width, int decimals) {
    QByteArray text(std::max(width, 0), ' ');
    if (!putDoubleNumber(text.data(), value, width, decimals))
        return std::nullopt;
    return text;
}

} // namespace ds::dbf
