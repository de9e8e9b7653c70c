#include "MemoryEntryListModel.h"

namespace mirel::app {

int MemoryEntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant MemoryEntryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) {
        return {};
    }
    const MemoryDemoEntry& entry = rows_[size_t(index.row())];
    switch (role) {
    case IdRole:
        return entry.id;
    case Qt::DisplayRole:
    case TextRole:
        return entry.text;
    case SourceRole:
        return entry.source;
    case TimeRole:
        return entry.time;
    default:
        return {};
    }
}

QHash<int, QByteArray> MemoryEntryListModel::roleNames() const {
    return {{IdRole, "id"}, {TextRole, "text"}, {SourceRole, "source"}, {TimeRole, "time"}};
}

int MemoryEntryListModel::indexOfId(const QString& id) const {
    return indexById(rows_, id);
}

void MemoryEntryListModel::setRows(std::vector<MemoryDemoEntry> rows) {
    replaceRows(rows_, std::move(rows));
}

} // namespace mirel::app
