#pragma once

#include "Chat/ChatMessage.h"
#include "Models/RowListModel.h"
#include "Values/SessionValues.h"

namespace mirel::app {

// The shown conversation, oldest first, one row per ChatMessage. Roles: id,
// role ("user", "assistant", "pass"), status ("sending", "sent",
// "streaming", "stopped", "failed", "done"), text, senderName, senderRole,
// toolSummary, errorText (texts), approval (map {id, tool, command, state}),
// startedAtMs, completedAtMs (epoch milliseconds), progressSteps (list of
// maps {id, title, detail, status, startedAtMs, completedAtMs}) and
// attachments (list of maps {id, fileName, path}); absent members are
// undefined. messageText is the text once more as a MessageTextValue, for
// the views that pass a text on without reading it.
class MessageListModel
// moc reads no template base: it is shown RowListModel (by its full name, as
// the QML type registration wants), whose meta-object RowListModelOf shares,
// so that QML knows the model's count and get().
#ifdef Q_MOC_RUN
    : public mirel::app::RowListModel {
#else
    : public RowListModelOf<ChatMessage> {
#endif
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lists belong to the session.")
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        RoleRole,
        StatusRole,
        TextRole,
        SenderNameRole,
        SenderRoleRole,
        ToolSummaryRole,
        ApprovalRole,
        ErrorTextRole,
        StartedAtMsRole,
        CompletedAtMsRole,
        ProgressStepsRole,
        AttachmentsRole,
        MessageTextRole,
    };
    Q_ENUM(Role)

    using RowListModelOf::RowListModelOf;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace mirel::app
