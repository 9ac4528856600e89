#include "platform/firebird/fberror.h"

#include <ibase.h>

#include <QStringList>

static_assert(sizeof(ISC_STATUS) == sizeof(long), "ISC_STATUS is a long on this platform");

namespace ds::fb {

Error::Error(const QString& text, long sqlCode, long gdsCode)
    : std::runtime_error(text.toStdString()), m_text(text), m_sqlCode(sqlCode), m_gdsCode(gdsCode) {
}

Error errorFromStatus(const long* status) {
    QStringList lines;
    const ISC_STATUS* cursor = status;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0)
        lines << QString::fromLocal8Bit(buffer);
    const long sqlCode = isc_sqlcode(status);
    const long gdsCode = status[0] == 1 ? status[1] : 0;
    if (lines.isEmpty())
        lines << QStringLiteral("Firebird error %1").arg(gdsCode);
    return Error(lines.join(QLatin1Char('\n')), sqlCode, gdsCode);
}

void checkStatus(const long* status) {
    if (status[0] == 1 && status[1] != 0)
        throw errorFromStatus(status);
}

} // namespace ds::fb
