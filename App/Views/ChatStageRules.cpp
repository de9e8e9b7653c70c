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

QVariantList ChatStageRulesQml::groupMembers(QObject* bots) const {
    QVariantList out;
    if (auto* model = qobject_cast<BotListModel*>(bots)) {
        for (const DemoBot& bot : model->rows()) {
            if (!bot.isGroup) {
                out.append(QVariant::fromValue(bot));
            }
        }
    }
    return out;
}

} // namespace mirel::app
