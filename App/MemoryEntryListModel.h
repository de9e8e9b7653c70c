#pragma once

#include "RowListModel.h"
#include "SessionValues.h"

namespace mirel::app {

// The memory panel's rows, kept in memory only, one row per
// MemoryDemoEntry. Roles: id, text, source, time (all texts).
class MemoryEntryListModel final : public RowListModelOf<MemoryDemoEntry> {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, TextRole, SourceRole, TimeRole };
    Q_ENUM(Role)

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mirel::app
