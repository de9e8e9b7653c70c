#include "Models/MemoryEntryListModel.h"

namespace mirel::app {

QVariant MemoryEntryListModel::data(const QModelIndex& index, int role) const {
    const MemoryDemoEntry* row = rowAt(index);
    if (!row) {
        return {};
    }
    const MemoryDemoEntry& entry = *row;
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

} // namespace mirel::app
