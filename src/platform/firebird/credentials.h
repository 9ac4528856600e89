#pragma once
// User name, password and role for attachments. The caller passes the configured defaults; the
// environment variables ISC_USER and ISC_PASSWORD override them (the client library's own
// convention), ISC_ROLE names a role (the program's own addition: the library does not read
// it). A job that names a role of its own uses that one (withJobRole). The password is never
// part of any text this layer logs or shows.

#include <QString>

namespace ds::fb {

struct Credentials {
    QString user;
    QString password;
    // SQL role sent on every attachment (services and databases); empty: none.
    QString role = {};

    // defaults with ISC_USER / ISC_PASSWORD / ISC_ROLE applied where those are set and not
    // empty.
    static Credentials fromEnvironment(const Credentials& defaults);
    // These credentials with the job's role where the job names one (blanks around it do not
    // count); otherwise unchanged.
    Credentials withJobRole(const QString& jobRole) const;
    // "user SYSDBA" style text for messages; never contains the password.
    QString describe() const;
};

} // namespace ds::fb
