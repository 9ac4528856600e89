#pragma once
// Mail addresses as the jobs write them: a comma-separated list whose entries are either a
// bare address or a display name with the address in angle brackets ("Hans Meier <hm@x.de>").
// A display name in double quotes may hold a comma. A semicolon does not separate entries.

#include <QByteArray>
#include <QList>
#include <QString>

namespace ds::mail {

struct MailAddress {
    QString name;    // display name, may be empty
    QString address; // the address itself, without angle brackets
};

// The entries of list; empty entries are skipped. Throws MailError for an entry whose
// address cannot be used in an SMTP command (see isUsableAddress).
QList<MailAddress> parseAddressList(const QString& list);

// True when address can stand between the angle brackets of MAIL FROM or RCPT TO:
// printable ASCII without blanks and angle brackets.
bool isUsableAddress(const QString& address);

// "name <address>" for an address header starting at column, the name encoded as needed
// and the address on a line of its own when the name is long; "<address>" alone without
// a name.
QByteArray headerAddress(const MailAddress& address, int column = 0);

} // namespace ds::mail
