#pragma once
// Errors of the Firebird client library: the library's own text plus its SQL and GDS codes.

#include <QList>
#include <QString>
#include <stdexcept>

namespace ds::fb {

class Error : public std::runtime_error {
public:
    // text: the library's message (all lines fb_interpret gives, joined with line feeds).
    Error(const QString& text, long sqlCode = 0, long gdsCode = 0);
    // codes: every GDS code of the status vector; osError: the system's error number it
    // carries (errno of a failed open), 0 for none.
    Error(const QString& text, long sqlCode, QList<long> codes, int osError);

    QString text() const { return m_text; }
    long sqlCode() const { return m_sqlCode; }
    // The first GDS error code of the status vector (isc_... number), 0 for our own errors.
    long gdsCode() const { return m_gdsCode; }
    QList<long> gdsCodes() const { return m_codes; }
    int osError() const { return m_osError; }

private:
    QString m_text;
    long m_sqlCode;
    long m_gdsCode;
    QList<long> m_codes;
    int m_osError = 0;
};

// Throws Error when the status vector (an ISC_STATUS[20] array) reports a failure.
void checkStatus(const long* status);
// Builds the Error of a failed status vector.
Error errorFromStatus(const long* status);

} // namespace ds::fb
