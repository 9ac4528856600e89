#include "archive/zipformat.h"

#include "archive/ziperror.h"

#include <QFile>
#include <QtEndian>

namespace ds::archive {
namespace {

void put16(QByteArray& out, quint32 v) {
    char b[2];
    qToLittleEndian<quint16>(quint16(v), b);
    out.append(b, 2);
}
void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}
void put64(QByteArray& out, quint64 v) {
    char b[8];
    qToLittleEndian<quint64>(v, b);
    out.append(b, 8);
}

} // namespace

QByteArray EmptyArchive(const QByteArray& comment) {
    QByteArray out;
    put32(out, sig::endOfCentralDir);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put32(out, 0);
    put32(out, 0);
    put16(out, quint32(comment.size()));
    out.append(comment);
    return out;
}

} // namespace ds::archive
