/*
 * Turns a Firebird status vector into an Error: fb_interpret gives the lines of the text, and
 * isc_sqlcode gives the SQL code. A walk over the vector's clusters collects every GDS code and
 * the system's error number. checkStatus throws only when the vector reports a failure.
 */
#include "platform/firebird/fberror.h"

#include <ibase.h>

#include <QStringList>

// Status vectors are passed as long*, which only fits when the two types have the same size.
static_assert(sizeof(ISC_STATUS) == sizeof(long), "ISC_STATUS is a long on this platform");

namespace ds::fb {

Error::Error(const QString& text, long sqlCode, long gdsCode)
    : std::runtime_error(text.toStdString()), m_text(text), m_sqlCode(sqlCode), m_gdsCode(gdsCode) {
}

Error::Error(const QString& text, long sqlCode, QList<long> codes, int osError)
    : Error(text, sqlCode, codes.value(0)) {
    m_codes = std::move(codes);
    m_osError = osError;
}

Error errorFromStatus(const long* status) {
    QStringList lines;
    const ISC_STATUS* cursor = status;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0)
        lines << QString::fromLocal8Bit(buffer);
    const long sqlCode = isc_sqlcode(status);
    // A first cluster of type isc_arg_gds (1) holds the first error code right after it.
    const long gdsCode = status[0] == 1 ? status[1] : 0;
    if (lines.isEmpty())
        lines << QStringLiteral("Firebird error %1").arg(gdsCode);
    // The clusters of the vector: a type, then one value (two for a counted string).
    QList<long> codes;
    int osError = 0;
    for (const ISC_STATUS* item = status; *item != isc_arg_end;) {
        const ISC_STATUS type = item[0];
        if (type == isc_arg_gds && item[1] != 0)
            codes << item[1];
        else if (type == isc_arg_unix)
            osError = int(item[1]);
        // A counted string carries a length and a pointer, so its cluster is three entries long;
        // every other cluster is two.
        item += type == isc_arg_cstring ? 3 : 2;
    }
    return Error(lines.join(QLatin1Char('\n')), sqlCode, codes, osError);
}

void checkStatus(const long* status) {
    if (status[0] == 1 && status[1] != 0)
        throw errorFromStatus(status);
}

} // namespace ds::fb
