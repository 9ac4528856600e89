#pragma once
// Byte builders for the parameter blocks of the client library: attachment blocks (DPB and
// service attach SPB, one-byte lengths) and service request blocks (two-byte lengths, four-byte
// numbers, little-endian as the wire format wants).

#include "platform/firebird/credentials.h"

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

// File names and other names the server sees (service manager, users, roles): UTF-8, whatever
// the process's locale. Every attachment declares this (appendLogin), and the client library
// then takes the names as they are. Without that declaration the library converts names from
// the locale's character set, which without a locale (cron, LANG=C) is ASCII: a path with
// "ä" or "ß" then fails ("Bad international character in tag isc_spb_dbname").
QByteArray pathBytes(const QString& path);

// Which attachment block: a database's (DPB) or the service manager's (SPB).
enum class AttachBlock { Database, Service };
// User, password, the role when there is one, and the tag that declares every name of the
// block, and of the service requests on the attachment, UTF-8 (isc_dpb_utf8_filename /
// isc_spb_utf8_filename).
void appendLogin(ParamBlock& block, const Credentials& credentials, AttachBlock kind);

} // namespace ds::fb
