#pragma once
// The one clock of the program. Tests fix it so that stamps and protocol keys are predictable.

#include <QDateTime>
#include <optional>

namespace ds {

class Clock {
public:
    static QDateTime now();
    static void setFixed(const QDateTime& fixed); // tests only
    static void reset();

private:
    static std::optional<QDateTime> s_fixed;
};

} // namespace ds
