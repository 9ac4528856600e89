/*
 * Appends tagged items to a client library parameter block in one of a few encodings: a bare tag,
 * a byte, strings with a one-byte or two-byte length, and four-byte numbers with or without a
 * length byte. Each appender returns the block, so calls can be chained. appendLogin adds the
 * UTF-8 declaration and the login items to either kind of attachment block, using the same item
 * numbers for both.
 */
#include "platform/firebird/paramblock.h"

#include "platform/firebird/fberror.h"

#include <ibase.h>

namespace ds::fb {
namespace {

// Lowest byte first: value 0x01020304 with width 4 appends 04 03 02 01, and width 2 keeps only 04
// 03.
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
    // The length has to fit one byte, so a 256-byte value throws rather than wrap to a length of
    // 0.
    if (value.size() > 255)
        throw Error(QStringLiteral("Parameter too long (%1 bytes, at most 255)").arg(value.size()));
    m_bytes.append(item);
    m_bytes.append(char(value.size()));
    m_bytes.append(value);
    return *this;
}

ParamBlock& ParamBlock::longString(char item, const QByteArray& value) {
    // A 300-byte value gets the length bytes 0x2C 0x01.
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
    // No length byte: this is the request-block form, item followed directly by the four bytes.
    appendLittleEndian(m_bytes, value, 4);
    return *this;
}

ParamBlock& ParamBlock::shortNumber(char item, quint32 value) {
    m_bytes.append(item);
    // The length byte is always 4, because the number that follows is always four bytes wide.
    m_bytes.append(char(4));
    appendLittleEndian(m_bytes, value, 4);
    return *this;
}

QByteArray pathBytes(const QString& path) {
    // UTF-8 always, whatever the locale, which matches the UTF-8 declaration appendLogin puts into
    // the block.
    return path.toUtf8();
}

void appendLogin(ParamBlock& block, const Credentials& credentials, AttachBlock kind) {
    // User, password and role share their numbers in both blocks; the UTF-8 tag does not.
    static_assert(isc_spb_user_name == isc_dpb_user_name && isc_spb_password == isc_dpb_password &&
                  isc_spb_sql_role_name == isc_dpb_sql_role_name);
    // A flag in these blocks is an item with an empty value (tag, length 0).
    block.shortString(kind == AttachBlock::Database ? char(isc_dpb_utf8_filename)
                                                    : char(isc_spb_utf8_filename),
                      QByteArray());
    // The DPB item numbers serve the SPB too, as the static_assert above guarantees, and user and
    // password are encoded as UTF-8 like paths.
    block.shortString(isc_dpb_user_name, pathBytes(credentials.user));
    block.shortString(isc_dpb_password, pathBytes(credentials.password));
    // An empty role adds no item at all, rather than an item with an empty value.
    if (!credentials.role.isEmpty())
        block.shortString(isc_dpb_sql_role_name, pathBytes(credentials.role));
}

} // namespace ds::fb
