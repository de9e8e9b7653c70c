#pragma once

#include "RowListModel.h"
#include "SessionValues.h"

namespace mirel::app {

// The chat layout's inspector tabs in display order, one row per
// InspectorItem. Roles: id, kind (the kind's raw text, e.g. "preview"),
// title, fileID and targetID (texts, undefined when absent).
class InspectorTabListModel final : public RowListModelOf<InspectorItem> {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, KindRole, TitleRole, FileIDRole, TargetIDRole };
    Q_ENUM(Role)

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mirel::app
