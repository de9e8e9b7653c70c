#pragma once

#include <vector>

#include "Chat/ChatMessage.h"
#include "RowListModel.h"

namespace mirel::app {

// Images staged for the next message, in staging order, one row per
// ChatImageAttachment. Roles: id, fileName (the name shown), path (the
// stored copy).
class ImageAttachmentListModel final : public RowListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, FileNameRole, PathRole };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int indexOfId(const QString& id) const override;

    const std::vector<ChatImageAttachment>& rows() const { return rows_; }
    void setRows(std::vector<ChatImageAttachment> rows);

private:
    std::vector<ChatImageAttachment> rows_;
};

} // namespace mirel::app
