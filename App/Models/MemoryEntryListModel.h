#pragma once

#include "Models/RowListModel.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// The memory panel's rows, kept in memory only, one row per
// MemoryDemoEntry. Roles: id, text, source, time (all texts).
class MemoryEntryListModel
// moc reads no template base: it is shown RowListModel (by its full name, as
// the QML type registration wants), whose meta-object RowListModelOf shares,
// so that QML knows the model's count and get().
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<MemoryDemoEntry> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists belong to the session.")
public:
    enum Role { IdRole = Qt::UserRole + 1, TextRole, SourceRole, TimeRole };
    Q_ENUM(Role)

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mirel::app
