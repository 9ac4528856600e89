/*
 * now gives the time set by setFixed until reset, otherwise the current local time.
 */
#include "base/clock.h"

namespace ds {

std::optional<QDateTime> Clock::s_fixed;

QDateTime Clock::now() {
    return s_fixed ? *s_fixed : QDateTime::currentDateTime();
}

void Clock::setFixed(const QDateTime& fixed) {
    s_fixed = fixed;
}

void Clock::reset() {
    s_fixed.reset();
}

} // namespace ds
