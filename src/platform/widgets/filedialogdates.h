#pragma once
// Qt's file list writes sizes and modification dates in the system's locale, which need not be
// the program's (a machine with only C.UTF-8 shows "13 Dec 2026"). This proxy shows them in the
// program's locale, like every other date and number of the program.

#include <QIdentityProxyModel>

namespace ds::widgets {

class FileDialogDates : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

} // namespace ds::widgets
