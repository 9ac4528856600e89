#pragma once
// User name and password for attachments. The caller passes the configured defaults; the
// environment variables ISC_USER and ISC_PASSWORD override them (the client library's own
// convention). The password is never part of any text this layer logs or shows.

#include <QString>

namespace ds::fb {

struct Credentials {
    QString user;
    QString password;

    // defaults with ISC_USER / ISC_PASSWORD applied where those are set and not empty.
    static Credentials fromEnvironment(const Credentials& defaults);
    // "user SYSDBA" style text for messages; never contains the password.
    QString describe() const;
};

} // namespace ds::fb
