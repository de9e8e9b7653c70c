#include "BotListModel.h"

#include "SessionVariants.h"

namespace mirel::app {

int BotListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant BotListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) {
        return {};
    }
    const DemoBot& bot = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return bot.name;
    case IdRole:
        return bot.id;
    case IsGroupRole:
        return bot.isGroup;
    case StatusRole:
        return MirelBotStatuses::rawValue(bot.status);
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

int BotListModel::indexOfId(const QString& id) const {
    return indexById(rows_, id);
}

const DemoBot* BotListModel::find(const QString& id) const {
    const int at = indexOfId(id);
    return at < 0 ? nullptr : &rows_[size_t(at)];
}

void BotListModel::setRows(std::vector<DemoBot> rows) {
    replaceRows(rows_, std::move(rows));
}

} // namespace mirel::app
