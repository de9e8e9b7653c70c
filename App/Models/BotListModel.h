#pragma once

#include "Models/RowListModel.h"
#include "Values/DemoBot.h"

namespace mirel::app {

// The session's bots and group chats in sidebar order, one row per DemoBot.
// Roles: id, name, isGroup (bool), status ("idle", "running", "waiting"),
// meta, tags (list of texts), workspace, iconColorHex, createdAt and
// lastActiveAt (date-times).
class BotListModel
// moc reads no template base: it is shown RowListModel (by its full name, as
// the QML type registration wants), whose meta-object RowListModelOf shares,
// so that QML knows the model's count and get().
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<DemoBot> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists belong to the session.")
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

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mirel::app
