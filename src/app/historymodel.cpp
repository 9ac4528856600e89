/*
 * Presents a list of history entries as a flat two-column table. setEntries replaces the list
 * between a begin and an end reset, so attached views reload. Column 0 shows Datum, column 1 shows
 * Text, and the tooltip carries the full text.
 */
#include "app/historymodel.h"

namespace ds {

void HistoryModel::setEntries(QList<HistoryEntry> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    // Guards against an index whose row lies past the current list.
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const HistoryEntry& e = m_entries.at(index.row());
    if (role == Qt::DisplayRole) {
        if (index.column() == 0)
            return e.Datum;
        // For "ok\n" the cell shows "ok".
        return e.Text.endsWith(u'\n') ? e.Text.chopped(1)
                                      : e.Text; // no empty last line in the cell
    }
    if (role == Qt::ToolTipRole)
        return e.Text;
    return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section == 0 ? QStringLiteral("Datum") : QStringLiteral("Text");
    return {};
}

} // namespace ds
