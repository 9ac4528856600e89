#include "base/jobname.h"

namespace ds {

QString JobNameKey(QStringView name) {
    return name.toString().normalized(QString::NormalizationForm_C).toCaseFolded();
}

namespace {

bool isAscii(QStringView text) {
    for (const QChar ch : text)
        if (ch.unicode() >= 0x80)
            return false;
    return true;
}

} // namespace

bool SameJobName(QStringView a, QStringView b) {
    if (a == b)
        return true;
    // Plain ASCII names (nearly all) are already in normal form C and fold A-Z to a-z only:
    // compared in place, without building two keys per comparison.
    if (isAscii(a) && isAscii(b))
        return a.compare(b, Qt::CaseInsensitive) == 0;
    return JobNameKey(a) == JobNameKey(b);
}

} // namespace ds
