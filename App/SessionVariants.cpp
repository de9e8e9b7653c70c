#include "SessionVariants.h"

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

QVariantMap toVariantMap(const DemoBot& bot) {
    return {
        {QStringLiteral("id"), bot.id},
        {QStringLiteral("name"), bot.name},
        {QStringLiteral("isGroup"), bot.isGroup},
        {QStringLiteral("status"), MirelBotStatuses::rawValue(bot.status)},
        {QStringLiteral("meta"), bot.meta},
        {QStringLiteral("tags"), toStringList(bot.tags)},
        {QStringLiteral("workspace"), bot.workspace},
        {QStringLiteral("iconColorHex"), bot.iconColorHex},
        {QStringLiteral("createdAt"), bot.createdAt},
        {QStringLiteral("lastActiveAt"), bot.lastActiveAt},
    };
}

QVariantMap toVariantMap(const InspectorItem& item) {
    return {
        {QStringLiteral("id"), item.id},
        {QStringLiteral("kind"), InspectorKinds::rawValue(item.kind)},
        {QStringLiteral("title"), item.title},
        {QStringLiteral("fileID"), optionalText(item.fileID)},
        {QStringLiteral("targetID"), optionalText(item.targetID)},
    };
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
        {QStringLiteral("state"), ApprovalStates::rawValue(card.state)},
    };
}

QVariantMap toVariantMap(const ChatProgressStep& step) {
    return {
        {QStringLiteral("id"), step.id},
        {QStringLiteral("title"), step.title},
        {QStringLiteral("detail"), optionalText(step.detail)},
        {QStringLiteral("status"), ChatProgressStepStatuses::rawValue(step.status)},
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
        {QStringLiteral("role"), ChatRoles::rawValue(message.role)},
        {QStringLiteral("status"), ChatMessageStatuses::rawValue(message.status)},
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

QVariantMap toVariantMap(const ReplyQuote& quote) {
    return {{QStringLiteral("author"), quote.author}, {QStringLiteral("excerpt"), quote.excerpt}};
}

QVariantMap toVariantMap(const ChatImageLightboxState& state) {
    return {
        {QStringLiteral("id"), state.id},
        {QStringLiteral("images"), toVariantList(state.images)},
        {QStringLiteral("selectedIndex"), state.selectedIndex},
    };
}

QVariantMap toVariantMap(const EngineBenchmark& benchmark) {
    return {
        {QStringLiteral("engineKind"), EngineKinds::rawValueQ(benchmark.engineKind)},
        {QStringLiteral("coldStartMs"), QVariant::fromValue<quint64>(benchmark.coldStartMs)},
        {QStringLiteral("rssBytes"), QVariant::fromValue<quint64>(benchmark.rssBytes)},
    };
}

QVariantMap toVariantMap(const MemoryDemoEntry& entry) {
    return {
        {QStringLiteral("id"), entry.id},
        {QStringLiteral("text"), entry.text},
        {QStringLiteral("source"), entry.source},
        {QStringLiteral("time"), entry.time},
    };
}

std::optional<ReplyQuote> replyQuoteFromVariant(const QVariantMap& map) {
    const QVariant author = map.value(QStringLiteral("author"));
    const QVariant excerpt = map.value(QStringLiteral("excerpt"));
    if (!author.canConvert<QString>() || !excerpt.canConvert<QString>() || !author.isValid() ||
        !excerpt.isValid()) {
        return std::nullopt;
    }
    return ReplyQuote{author.toString(), excerpt.toString()};
}

std::optional<InspectorItem> inspectorItemFromVariant(const QVariantMap& map) {
    const QString id = map.value(QStringLiteral("id")).toString();
    const std::optional<InspectorKind> kind =
        InspectorKinds::fromRawValue(map.value(QStringLiteral("kind")).toString());
    if (id.isEmpty() || !kind) {
        return std::nullopt;
    }
    auto text = [&](const char* key) -> std::optional<QString> {
        const QVariant v = map.value(QLatin1String(key));
        if (!v.isValid() || v.isNull()) {
            return std::nullopt;
        }
        return v.toString();
    };
    return InspectorItem{id, *kind, map.value(QStringLiteral("title")).toString(), text("fileID"),
                         text("targetID")};
}

} // namespace mirel::app
