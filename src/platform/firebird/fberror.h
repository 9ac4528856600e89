#pragma once
// Errors of the Firebird client library: the library's own text plus its SQL and GDS codes.

#include <QString>
#include <stdexcept>

namespace ds::fb {

class Error : public std::runtime_error {
public:
    // text: the library's message (all lines fb_interpret gives, joined with line feeds).
    Error(const QString& text, long sqlCode = 0, long gdsCode = 0);

    QString text() const { return m_text; }
    long sqlCode() const { return m_sqlCode; }
    // The first GDS error code of the status vector (isc_... number), 0 for our own errors.
    long gdsCode() const { return m_gdsCode; }

private:
    QString m_text;
    long m_sqlCode;
    long m_gdsCode;
};

// Throws Error when the status vector (an ISC_STATUS[20] array) reports a failure.
void checkStatus(const long* status);
// Builds the Error of a failed status vector.
Error errorFromStatus(const long* status);

} // namespace ds::fb
