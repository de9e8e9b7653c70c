#pragma once

#include <vector>

#include "RowListModel.h"
#include "SessionValues.h"

namespace mirel::app {

// The chat layout's inspector tabs in display order, one row per
// InspectorItem. Roles: id, kind (the kind's raw text, e.g. "preview"),
// title, fileID and targetID (texts, undefined when absent).
class InspectorTabListModel final : public RowListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, KindRole, TitleRole, FileIDRole, TargetIDRole };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int indexOfId(const QString& id) const override;

    const std::vector<InspectorItem>& rows() const { return rows_; }
    const InspectorItem* find(const QString& id) const;
    void setRows(std::vector<InspectorItem> rows);

private:
    std::vector<InspectorItem> rows_;
};

} // namespace mirel::app
