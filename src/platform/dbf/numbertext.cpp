#include "platform/dbf/numbertext.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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

// magnitude (not negative) with d decimals, rounded half away from zero as Qt's 'f' format
// does. A correctly rounded text is the same from any formatter except on an exact tie, which
// only a value with at most d + 1 binary fraction digits can hit: those, and huge values, take
// Qt's way, all others the much faster std::to_chars.
QByteArray fixedText(double magnitude, int d) {
    const double twiceScaled = std::ldexp(magnitude, d + 1);
    if (magnitude < 1e15 && twiceScaled != std::trunc(twiceScaled)) {
        char buffer[48];
        const auto [end, error] =
            std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, d);
        if (error == std::errc())
            return QByteArray(buffer, end - buffer);
    }
    return QByteArray::number(magnitude, 'f', d);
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

std::optional<QByteArray> integerNumberText(qint64 value, int width, int decimals) {
    if (decimals > 0 || width <= 0 || width > 20)
        return scaledNumberText(value, 0, width, decimals);
    // Whole numbers in whole-number fields, the common case: written straight into place.
    char digits[21];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    const qsizetype length = end - digits;
    if (error != std::errc() || length > width)
        return std::nullopt;
    QByteArray text(width, ' ');
    std::copy(digits, end, text.data() + width - length);
    return text;
}

std::optional<QByteArray> doubleNumberText(double value, int width, int decimals) {
    if (!std::isfinite(value))
        return std::nullopt;
    return fitted(width, decimals, [&](int d) {
        return signedText(std::signbit(value), fixedText(std::fabs(value), d));
    });
}

} // namespace ds::dbf
