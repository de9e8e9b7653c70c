#include "Views/ChatStageRules.h"

#include "Layout/ChatBubbleWidthPolicy.h"
#include "Models/BotListModel.h"

namespace mirel::app {

QVariantMap ChatStageRulesQml::bubbleWidths(double containerWidth, bool compact) const {
    const double width =
        containerWidth > 0 ? containerWidth : (compact ? unmeasuredCompactWidth : unmeasuredWidth);
    const ChatBubbleWidths widths = ChatBubbleWidthPolicy::resolve(width, compact);
    return {
        {QStringLiteral("assistantMaxWidth"), widths.assistantMaxWidth},
        {QStringLiteral("userMaxWidth"), widths.userMaxWidth},
        {QStringLiteral("horizontalPadding"), widths.horizontalPadding},
    };
}

QVariantList ChatStageRulesQml::groupMembers(QObject* bots, const QStringList& memberIDs) const {
    QVariantList out;
    auto* model = qobject_cast<BotListModel*>(bots);
    if (!model) {
        return out;
    }
    QStringList seen;
    for (const QString& id : memberIDs) {
        const DemoBot* bot = model->find(id);
        if (bot && !bot->isGroup && !seen.contains(id)) {
            seen.append(id);
            out.append(QVariant::fromValue(*bot));
        }
    }
    return out;
}

QVariantList ChatStageRulesQml::groupMemberItems(const QVariantList& members, const QString& modelLabel) const {
    QVariantList out;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const DemoBot bot = members[i].value<DemoBot>();
        out.append(QVariantMap{
            {QStringLiteral("id"), bot.id},
            {QStringLiteral("name"), bot.name},
            {QStringLiteral("handle"), bot.id},
            {QStringLiteral("modelLabel"), modelLabel},
            {QStringLiteral("isOnline"), true},
            {QStringLiteral("isDefaultResponder"), i == 0},
        });
    }
    return out;
}

QString ChatStageRulesQml::memberInitial(const QString& name) const {
    const QString clean = name.trimmed();
    if (clean.isEmpty()) {
        return QStringLiteral("?");
    }
    // One whole character, a surrogate pair included.
    const qsizetype length = clean.at(0).isHighSurrogate() && clean.size() > 1 ? 2 : 1;
    return clean.left(length).toUpper();
}

} // namespace mirel::app
