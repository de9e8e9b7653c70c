#include "MessageListModel.h"

#include "SessionVariants.h"

namespace mirel::app {

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) {
        return {};
    }
    const ChatMessage& m = rows_[size_t(index.row())];
    auto ms = [](const std::optional<int64_t>& v) {
        return v ? QVariant::fromValue<qint64>(*v) : QVariant();
    };
    switch (role) {
    case IdRole:
        return m.id;
    case RoleRole:
        return ChatRoles::rawValue(m.role);
    case StatusRole:
        return ChatMessageStatuses::rawValue(m.status);
    case Qt::DisplayRole:
    case TextRole:
        return m.text;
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
    };
}

int MessageListModel::indexOfId(const QString& id) const {
    return indexById(rows_, id);
}

void MessageListModel::setRows(std::vector<ChatMessage> rows) {
    replaceRows(rows_, std::move(rows));
}

} // namespace mirel::app
