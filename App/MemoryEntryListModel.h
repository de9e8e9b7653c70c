#pragma once

#include <vector>

#include "RowListModel.h"
#include "SessionValues.h"

namespace mirel::app {

// The memory panel's rows, kept in memory only, one row per
// MemoryDemoEntry. Roles: id, text, source, time (all texts).
class MemoryEntryListModel final : public RowListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, TextRole, SourceRole, TimeRole };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int indexOfId(const QString& id) const override;

    const std::vector<MemoryDemoEntry>& rows() const { return rows_; }
    void setRows(std::vector<MemoryDemoEntry> rows);

private:
    std::vector<MemoryDemoEntry> rows_;
};

} // namespace mirel::app
