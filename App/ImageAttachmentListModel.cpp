#include "ImageAttachmentListModel.h"

namespace mirel::app {

int ImageAttachmentListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ImageAttachmentListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) {
        return {};
    }
    const ChatImageAttachment& image = rows_[size_t(index.row())];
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

int ImageAttachmentListModel::indexOfId(const QString& id) const {
    return indexById(rows_, id);
}

void ImageAttachmentListModel::setRows(std::vector<ChatImageAttachment> rows) {
    replaceRows(rows_, std::move(rows));
}

} // namespace mirel::app
