#include "base/jobname.h"

namespace ds {

QString JobNameKey(QStringView name) {
    return name.toString().normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool SameJobName(QStringView a, QStringView b) {
    // Most comparisons are of names that differ in their first letters or match exactly.
    if (a == b)
        return true;
    return JobNameKey(a) == JobNameKey(b);
}

} // namespace ds
