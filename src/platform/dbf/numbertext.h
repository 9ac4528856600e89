#pragma once
// Texts of numbers for numeric fields: right-aligned in the field's width with the field's
// decimals. A value too wide for its decimals keeps as many decimals as fit (rounded half away
// from zero); std::nullopt when not even its integer part fits.

#include <QByteArray>
#include <optional>

namespace ds::dbf {

// unscaled * 10^-scale exactly (scale >= 0), e.g. (-12345, 2) is -123.45.
std::optional<QByteArray> scaledNumberText(qint64 unscaled, int scale, int width, int decimals);
std::optional<QByteArray> integerNumberText(qint64 value, int width, int decimals);
// Not-a-number and infinities never fit.
std::optional<QByteArray> doubleNumberText(double value, int width, int decimals);

// The same texts written straight into a field's `width` bytes at `out` (the writer's
// record), without an allocation in the common cases. False, with `out` untouched, when the
// value does not fit.
bool putIntegerNumber(char* out, qint64 value, int width, int decimals);
bool putDoubleNumber(char* out, double value, int width, int decimals);

} // namespace ds::dbf
