#pragma once

#include "Chat/ChatMessage.h"
#include "RowListModel.h"

namespace mirel::app {

// Images staged for the next message, in staging order, one row per
// ChatImageAttachment. Roles: id, fileName (the name shown), path (the
// stored copy).
class ImageAttachmentListModel final : public RowListModelOf<ChatImageAttachment> {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, FileNameRole, PathRole };
    Q_ENUM(Role)

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mirel::app
