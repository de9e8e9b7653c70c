#include "Models/AgentPresetListModel.h"

namespace mirel::app {

QVariant AgentPresetListModel::data(const QModelIndex& index, int role) const {
    const AgentPresetRow* row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case PresetIdRole:
        return row->id;
    case Qt::DisplayRole:
    case PresetNameRole:
        return row->name;
    case IsBuiltinRole:
        return row->isBuiltin;
    default:
        return {};
    }
}

QHash<int, QByteArray> AgentPresetListModel::roleNames() const {
    return {
        {PresetIdRole, "presetId"},
        {PresetNameRole, "presetName"},
        {IsBuiltinRole, "isBuiltin"},
    };
}

} // namespace mirel::app
