#pragma once

#include "Client/MemoryRpcClient.h"
#include "Models/RowListModel.h"

namespace mirel::app {

// The cards of one memory panel, one row per MemoryItemSummary. Roles: id,
// scope, kind, title, body (texts) and rev (a whole number).
class MemoryItemListModel
// moc reads no template base: see MemoryEntryListModel.
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<MemoryItemSummary> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists belong to their panel.")
public:
    enum Role { IdRole = Qt::UserRole + 1, ScopeRole, KindRole, RevRole, TitleRole, BodyRole };
    Q_ENUM(Role)

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mirel::app
