#include "Models/InspectorTabListModel.h"

#include "Models/RowVariants.h"

namespace mirel::app {

QVariant InspectorTabListModel::data(const QModelIndex& index, int role) const {
    const InspectorItem* row = rowAt(index);
    if (!row) {
        return {};
    }
    const InspectorItem& item = *row;
    switch (role) {
    case IdRole:
        return item.id;
    case KindRole:
        return rawValue(item.kind);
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

} // namespace mirel::app
