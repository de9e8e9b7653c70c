#include "Models/MessageListModel.h"

#include "Models/RowVariants.h"

namespace mirel::app {

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    const ChatMessage* row = rowAt(index);
    if (!row) {
        return {};
    }
    const ChatMessage& m = *row;
    auto ms = [](const std::optional<int64_t>& v) {
        return v ? QVariant::fromValue<qint64>(*v) : QVariant();
    };
    switch (role) {
    case IdRole:
        return m.id;
    case RoleRole:
        return rawValue(m.role);
    case StatusRole:
        return rawValue(m.status);
    case Qt::DisplayRole:
    case TextRole:
        return m.text;
    case MessageTextRole:
        return QVariant::fromValue(MessageTextValue{m.text});
    case SenderNameRole:
        return optionalText(m.senderName);
    case SenderRoleRole:
        return optionalText(m.senderRole);
    case ToolSummaryRole:
        return optionalText(m.toolSummary);
    case ApprovalRole:
        return m.approval ? QVariant(toVariantMap(*m.approval)) : QVariant();
    case ErrorTextRole:
        return optionalText(m.errorText);
    case StartedAtMsRole:
        return ms(m.startedAtMs);
    case CompletedAtMsRole:
        return ms(m.completedAtMs);
    case ProgressStepsRole:
    case AttachmentsRole:
        return toVariantMap(m).value(role == ProgressStepsRole ? QStringLiteral("progressSteps")
                                                               : QStringLiteral("attachments"));
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
    return {
        {IdRole, "id"},
        {RoleRole, "role"},
        {StatusRole, "status"},
        {TextRole, "text"},
        {SenderNameRole, "senderName"},
        {SenderRoleRole, "senderRole"},
        {ToolSummaryRole, "toolSummary"},
        {ApprovalRole, "approval"},
        {ErrorTextRole, "errorText"},
        {StartedAtMsRole, "startedAtMs"},
        {CompletedAtMsRole, "completedAtMs"},
        {ProgressStepsRole, "progressSteps"},
        {AttachmentsRole, "attachments"},
        {MessageTextRole, "messageText"},
    };
}

} // namespace mirel::app
