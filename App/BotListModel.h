#pragma once

#include <vector>

#include "DemoBot.h"
#include "RowListModel.h"

namespace mirel::app {

// The session's bots and group chats in sidebar order, one row per DemoBot.
// Roles: id, name, isGroup (bool), status ("idle", "running", "waiting"),
// meta, tags (list of texts), workspace, iconColorHex, createdAt and
// lastActiveAt (date-times).
class BotListModel final : public RowListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        IsGroupRole,
        StatusRole,
        MetaRole,
        TagsRole,
        WorkspaceRole,
        IconColorHexRole,
        CreatedAtRole,
        LastActiveAtRole,
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int indexOfId(const QString& id) const override;

    const std::vector<DemoBot>& rows() const { return rows_; }
    // The first row with this id (the first match wins), or none.
    const DemoBot* find(const QString& id) const;
    void setRows(std::vector<DemoBot> rows);

private:
    std::vector<DemoBot> rows_;
};

} // namespace mirel::app
