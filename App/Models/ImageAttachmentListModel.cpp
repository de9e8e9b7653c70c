#include "Models/ImageAttachmentListModel.h"

namespace mirel::app {

QVariant ImageAttachmentListModel::data(const QModelIndex& index, int role) const {
    const ChatImageAttachment* row = rowAt(index);
    if (!row) {
        return {};
    }
    const ChatImageAttachment& image = *row;
    switch (role) {
    case IdRole:
        return image.id;
    case Qt::DisplayRole:
    case FileNameRole:
        return image.fileName;
    case PathRole:
        return image.path;
    default:
        return {};
    }
}

QHash<int, QByteArray> ImageAttachmentListModel::roleNames() const {
    return {{IdRole, "id"}, {FileNameRole, "fileName"}, {PathRole, "path"}};
}

} // namespace mirel::app
