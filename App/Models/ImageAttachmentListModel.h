#pragma once

#include "Chat/ChatMessage.h"
#include "Models/RowListModel.h"

namespace mirel::app {

// Images staged for the next message, in staging order, one row per
// ChatImageAttachment. Roles: id, fileName (the name shown), path (the
// stored copy).
class ImageAttachmentListModel
// moc reads no template base: it is shown RowListModel (by its full name, as
// the QML type registration wants), whose meta-object RowListModelOf shares,
// so that QML knows the model's count and get().
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<ChatImageAttachment> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists belong to the session.")
public:
    enum Role { IdRole = Qt::UserRole + 1, FileNameRole, PathRole };
    Q_ENUM(Role)

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mirel::app
