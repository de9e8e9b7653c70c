#include "Models/BotListModel.h"

#include "Models/RowVariants.h"

namespace mirel::app {

QVariant BotListModel::data(const QModelIndex& index, int role) const {
    const DemoBot* row = rowAt(index);
    if (!row) {
        return {};
    }
    const DemoBot& bot = *row;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return bot.name;
    case IdRole:
        return bot.id;
    case IsGroupRole:
        return bot.isGroup;
    case StatusRole:
        return rawValue(bot.status);
    case MetaRole:
        return bot.meta;
    case TagsRole:
        return toStringList(bot.tags);
    case WorkspaceRole:
        return bot.workspace;
    case IconColorHexRole:
        return bot.iconColorHex;
    case CreatedAtRole:
        return bot.createdAt;
    case LastActiveAtRole:
        return bot.lastActiveAt;
    default:
        return {};
    }
}

QHash<int, QByteArray> BotListModel::roleNames() const {
    return {
        {IdRole, "id"},
        {NameRole, "name"},
        {IsGroupRole, "isGroup"},
        {StatusRole, "status"},
        {MetaRole, "meta"},
        {TagsRole, "tags"},
        {WorkspaceRole, "workspace"},
        {IconColorHexRole, "iconColorHex"},
        {CreatedAtRole, "createdAt"},
        {LastActiveAtRole, "lastActiveAt"},
    };
}

} // namespace mirel::app
