/*
 * Proxy over the file dialog's model that formats sizes and modification dates with the default
 * QLocale; every other value passes through unchanged.
 */
#include "platform/widgets/filedialogdates.h"

#include <QFileSystemModel>
#include <QLocale>

namespace ds::widgets {
namespace {

constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

} // namespace

QVariant FileDialogDates::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    // Other roles, a source that is not a QFileSystemModel, and invalid indexes keep the source's
    // own value.
    if (role != Qt::DisplayRole || !files || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QLocale locale; // the program's
    if (index.column() == kDateColumn)
        return locale.toString(files->lastModified(source), QLocale::ShortFormat);
    // Folders have no file size, so they keep the source's own text in this column.
    if (index.column() == kSizeColumn && !files->isDir(source))
        return locale.formattedDataSize(files->size(source));
    return QIdentityProxyModel::data(index, role);
}

} // namespace ds::widgets
