#pragma once
// The classic Pascal "Format" routine: directives %[index:][-][width][.precision]type with the
// types d, u, x, e, f, g, n, m, p, s and "%%" for a literal percent sign. A directive that
// names a missing argument, an argument of the wrong kind or an unknown type throws
// FormatError, as does a lone "%" at the end of the format.

#include <QString>
#include <QVariantList>
#include <stdexcept>

namespace ds::text {

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString delphiFormat(const QString& format, const QVariantList& args);

} // namespace ds::text
