#pragma once
// A destination on an SFTP server, over libcurl (libssh2 underneath). The server's host key is
// pinned on first use in the program's known_hosts file, as ssh does, and a connection whose
// key differs from the pinned one (or is of another type than a pinned one) is refused.

#include "platform/remote/store.h"

namespace ds::remote {

class SftpStore : public Store {
public:
    SftpStore(Destination destination, QString knownHosts);
    QString address() const override;
    void put(const QString& name, qint64 size, const Reader& read) override;
    void get(const QString& name, const Sink& sink) override;
    QStringList list() override;
    void remove(const QString& name) override;

    struct Request; // one libcurl transfer

private:
    QByteArray url(const QString& name) const;
    QByteArray quotedPath(const QString& name) const;
    void cleanUp(const QString& temporary);

    Destination m_d;
    QString m_knownHosts;
};

} // namespace ds::remote
