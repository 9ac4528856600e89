#include "platform/firebird/paramblock.h"

#include "platform/firebird/fberror.h"

namespace ds::fb {
namespace {

void appendLittleEndian(QByteArray& bytes, quint32 value, int width) {
    for (int i = 0; i < width; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

ParamBlock& ParamBlock::tag(char item) {
    m_bytes.append(item);
    return *this;
}

ParamBlock& ParamBlock::byteValue(char item, char value) {
    m_bytes.append(item);
    m_bytes.append(value);
    return *this;
}

ParamBlock& ParamBlock::shortString(char item, const QByteArray& value) {
    if (value.size() > 255)
        throw Error(QStringLiteral("Parameter too long (%1 bytes, at most 255)").arg(value.size()));
    m_bytes.append(item);
    m_bytes.append(char(value.size()));
    m_bytes.append(value);
    return *this;
}

ParamBlock& ParamBlock::longString(char item, const QByteArray& value) {
    if (value.size() > 65535)
        throw Error(
            QStringLiteral("Parameter too long (%1 bytes, at most 65535)").arg(value.size()));
    m_bytes.append(item);
    appendLittleEndian(m_bytes, quint32(value.size()), 2);
    m_bytes.append(value);
    return *this;
}

ParamBlock& ParamBlock::number(char item, quint32 value) {
    m_bytes.append(item);
    appendLittleEndian(m_bytes, value, 4);
    return *this;
}

ParamBlock& ParamBlock::shortNumber(char item, quint32 value) {
    m_bytes.append(item);
    m_bytes.append(char(4));
    appendLittleEndian(m_bytes, value, 4);
    return *this;
}

QByteArray pathBytes(const QString& path) {
    return path.toLocal8Bit();
}

} // namespace ds::fb
