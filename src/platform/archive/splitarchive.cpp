#include "archive/splitarchive.h"

#include "archive/ziperror.h"
#include "archive/zipformat.h"

namespace ds::archive {

void WriteSplitArchive(const QString&, const QString&, SpanMedia&, const SplitHooks&) {
    throw ZipError(QStringLiteral("not yet"));
}

bool IsSplitArchive(const QString&) {
    return false;
}

void JoinSplitArchive(const QString&, const QString&) {
    throw ZipError(QStringLiteral("not yet"));
}

} // namespace ds::archive
