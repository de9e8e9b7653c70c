#include "Models/MemoryItemListModel.h"

namespace mirel::app {

QVariant MemoryItemListModel::data(const QModelIndex& index, int role) const {
    const MemoryItemSummary* row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case IdRole:
        return row->id;
    case ScopeRole:
        return row->scope;
    case KindRole:
        return row->kind;
    case RevRole:
        return qint64(row->rev);
    case Qt::DisplayRole:
    case TitleRole:
        return row->title;
    case BodyRole:
        return row->body;
    default:
        return {};
    }
}

QHash<int, QByteArray> MemoryItemListModel::roleNames() const {
    return {{IdRole, "id"},   {ScopeRole, "scope"}, {KindRole, "kind"},
            {RevRole, "rev"}, {TitleRole, "title"}, {BodyRole, "body"}};
}

} // namespace mirel::app
