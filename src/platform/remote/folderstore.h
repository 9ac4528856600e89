#pragma once
// A destination that is a mounted folder (NAS, SMB or NFS mount, another disk). The folder
// must exist: it is never created, so an unmounted share's empty mount point is not filled
// in its place only when the mount point itself is missing.

#include "platform/remote/store.h"

namespace ds::remote {

class FolderStore : public Store {
public:
    explicit FolderStore(QString folder);
    QString address() const override;
    void put(const QString& name, qint64 size, const Reader& read) override;
    void get(const QString& name, const Sink& sink) override;
    QStringList list() override;
    void remove(const QString& name) override;

private:
    QString path(const QString& name) const;
    void requireFolder() const;
    QString m_folder;
};

} // namespace ds::remote
