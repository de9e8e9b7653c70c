#include "InspectorTabListModel.h"

#include "SessionVariants.h"

namespace mirel::app {

int InspectorTabListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant InspectorTabListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) {
        return {};
    }
    const InspectorItem& item = rows_[size_t(index.row())];
    switch (role) {
    case IdRole:
        return item.id;
    case KindRole:
        return InspectorKinds::rawValue(item.kind);
    case Qt::DisplayRole:
    case TitleRole:
        return item.title;
    case FileIDRole:
        return optionalText(item.fileID);
    case TargetIDRole:
        return optionalText(item.targetID);
    default:
        return {};
    }
}

QHash<int, QByteArray> InspectorTabListModel::roleNames() const {
    return {
        {IdRole, "id"},         {KindRole, "kind"},         {TitleRole, "title"},
        {FileIDRole, "fileID"}, {TargetIDRole, "targetID"},
    };
}

int InspectorTabListModel::indexOfId(const QString& id) const {
    return indexById(rows_, id);
}

const InspectorItem* InspectorTabListModel::find(const QString& id) const {
    const int at = indexOfId(id);
    return at < 0 ? nullptr : &rows_[size_t(at)];
}

void InspectorTabListModel::setRows(std::vector<InspectorItem> rows) {
    replaceRows(rows_, std::move(rows));
}

} // namespace mirel::app
