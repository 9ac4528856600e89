#pragma once
// The log callback every step reports through: toLog = true puts the text into the run log
// (and the status line), false shows it in the status line only. An unbound callback drops
// the report, so callers go through logText/showText.

#include <QString>
#include <functional>

namespace ds {

using TLogEvent = std::function<void(bool toLog, const QString& text)>;

inline void logText(const TLogEvent& log, const QString& text) {
    if (log)
        log(true, text);
}

inline void showText(const TLogEvent& log, const QString& text) {
    if (log)
        log(false, text);
}

} // namespace ds
