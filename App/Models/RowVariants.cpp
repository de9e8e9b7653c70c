#include "Models/RowVariants.h"

namespace mirel::app {

namespace {

QVariant optionalInt(const std::optional<int64_t>& value) {
    return value ? QVariant::fromValue<qint64>(*value) : QVariant();
}

} // namespace

QVariant optionalText(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

QStringList toStringList(const std::vector<QString>& texts) {
    return QStringList(texts.begin(), texts.end());
}

QVariantMap toVariantMap(const FileNode& node) {
    QVariantList children;
    children.reserve(qsizetype(node.children.size()));
    for (const FileNode& child : node.children) {
        children.append(toVariantMap(child));
    }
    return {
        {QStringLiteral("id"), node.id},
        {QStringLiteral("name"), node.name},
        {QStringLiteral("isFolder"), node.isFolder},
        {QStringLiteral("isWorkspace"), node.isWorkspace},
        {QStringLiteral("isMissing"), node.isMissing},
        {QStringLiteral("pathLabel"), node.pathLabel},
        {QStringLiteral("source"), optionalText(node.source)},
        {QStringLiteral("children"), children},
    };
}

QVariantMap toVariantMap(const ChatImageAttachment& image) {
    return {
        {QStringLiteral("id"), image.id},
        {QStringLiteral("fileName"), image.fileName},
        {QStringLiteral("path"), image.path},
    };
}

QVariantList toVariantList(const std::vector<ChatImageAttachment>& images) {
    QVariantList out;
    out.reserve(qsizetype(images.size()));
    for (const ChatImageAttachment& image : images) {
        out.append(toVariantMap(image));
    }
    return out;
}

QVariantMap toVariantMap(const ApprovalCard& card) {
    return {
        {QStringLiteral("id"), card.id},
        {QStringLiteral("tool"), card.tool},
        {QStringLiteral("command"), card.command},
        {QStringLiteral("state"), rawValue(card.state)},
    };
}

QVariantMap toVariantMap(const ChatProgressStep& step) {
    return {
        {QStringLiteral("id"), step.id},
        {QStringLiteral("title"), step.title},
        {QStringLiteral("detail"), optionalText(step.detail)},
        {QStringLiteral("status"), rawValue(step.status)},
        {QStringLiteral("startedAtMs"), optionalInt(step.startedAtMs)},
        {QStringLiteral("completedAtMs"), optionalInt(step.completedAtMs)},
    };
}

QVariantMap toVariantMap(const ChatMessage& message) {
    QVariant steps;
    if (message.progressSteps) {
        QVariantList list;
        for (const ChatProgressStep& step : *message.progressSteps) {
            list.append(toVariantMap(step));
        }
        steps = list;
    }
    return {
        {QStringLiteral("id"), message.id},
        {QStringLiteral("role"), rawValue(message.role)},
        {QStringLiteral("status"), rawValue(message.status)},
        {QStringLiteral("text"), message.text},
        {QStringLiteral("senderName"), optionalText(message.senderName)},
        {QStringLiteral("senderRole"), optionalText(message.senderRole)},
        {QStringLiteral("toolSummary"), optionalText(message.toolSummary)},
        {QStringLiteral("approval"),
         message.approval ? QVariant(toVariantMap(*message.approval)) : QVariant()},
        {QStringLiteral("errorText"), optionalText(message.errorText)},
        {QStringLiteral("startedAtMs"), optionalInt(message.startedAtMs)},
        {QStringLiteral("completedAtMs"), optionalInt(message.completedAtMs)},
        {QStringLiteral("progressSteps"), steps},
        {QStringLiteral("attachments"),
         message.attachments ? QVariant(toVariantList(*message.attachments)) : QVariant()},
    };
}

} // namespace mirel::app
