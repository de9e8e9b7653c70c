#pragma once

#include <QString>

#include "Models/RowListModel.h"

namespace mirel::app {

// One row of the presets list of the settings window.
struct AgentPresetRow {
    QString id;
    QString name;
    bool isBuiltin = false;
    bool operator==(const AgentPresetRow&) const = default;
};

// The agent presets in list order: the built-ins (or the user's overrides
// of them), then the user's own. Roles: presetId, presetName (texts) and
// isBuiltin. A change of the store reports only the rows it touched, so
// the rows on screen stay where they are and keep their focus.
class AgentPresetListModel
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<AgentPresetRow> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists belong to the settings window.")
public:
    enum Role {
        PresetIdRole = Qt::UserRole + 1,
        PresetNameRole,
        IsBuiltinRole,
    };
    Q_ENUM(Role)

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mirel::app
