#pragma once

#include "Models/RowListModel.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// The chat layout's inspector tabs in display order, one row per
// InspectorItem. Roles: id, kind (the kind's raw text, e.g. "preview"),
// title, fileID and targetID (texts, undefined when absent).
class InspectorTabListModel
// moc reads no template base: it is shown RowListModel (by its full name, as
// the QML type registration wants), whose meta-object RowListModelOf shares,
// so that QML knows the model's count and get().
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<InspectorItem> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists belong to the session.")
public:
    enum Role { IdRole = Qt::UserRole + 1, KindRole, TitleRole, FileIDRole, TargetIDRole };
    Q_ENUM(Role)

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mirel::app
