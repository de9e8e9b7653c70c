#include "Models/BoardTaskListModel.h"

namespace mirel::app {

QVariant BoardTaskListModel::data(const QModelIndex& index, int role) const {
    const BoardTaskCard* row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case IdRole:
        return row->id;
    case Qt::DisplayRole:
    case TitleRole:
        return row->title;
    case StatusRole:
        return rawValue(row->status);
    case StatusLabelRole:
        return BoardTaskStatuses::label(row->status);
    case NextStatusLabelRole:
        return BoardTaskStatuses::label(BoardTaskStatuses::next(row->status));
    case AssigneeNameRole:
        return row->assigneeName;
    case LaneRole:
        return row->lane;
    case HasAssigneeBotRole:
        return row->assigneeColorHex.has_value();
    case AssigneeColorHexRole:
        return row->assigneeColorHex.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> BoardTaskListModel::roleNames() const {
    return {{IdRole, "id"},
            {TitleRole, "title"},
            {StatusRole, "status"},
            {StatusLabelRole, "statusLabel"},
            {NextStatusLabelRole, "nextStatusLabel"},
            {AssigneeNameRole, "assigneeName"},
            {LaneRole, "lane"},
            {HasAssigneeBotRole, "hasAssigneeBot"},
            {AssigneeColorHexRole, "assigneeColorHex"}};
}

} // namespace mirel::app
