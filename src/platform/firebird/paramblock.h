#pragma once
// Byte builders for the parameter blocks of the client library: attachment blocks (DPB and
// service attach SPB, one-byte lengths) and service request blocks (two-byte lengths, four-byte
// numbers, little-endian as the wire format wants).

#include <QByteArray>
#include <QString>

namespace ds::fb {

class ParamBlock {
public:
    // A block that starts with the given version bytes (empty for a service request).
    explicit ParamBlock(QByteArray head = {}) : m_bytes(std::move(head)) {}

    ParamBlock& tag(char item);
    ParamBlock& byteValue(char item, char value);
    // Item, one length byte, bytes (at most 255: longer values throw Error).
    ParamBlock& shortString(char item, const QByteArray& value);
    // Item, two length bytes, bytes (at most 65535).
    ParamBlock& longString(char item, const QByteArray& value);
    // Item, four-byte number.
    ParamBlock& number(char item, quint32 value);
    // Item, one length byte (4), four-byte number (DPB style).
    ParamBlock& shortNumber(char item, quint32 value);

    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// File names and other texts the server sees as paths: the local 8-bit encoding.
QByteArray pathBytes(const QString& path);

} // namespace ds::fb
