#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace mirel::app {

// `ChatStageRules` for QML: the stage's measures that come from the layout
// policy and the roster.
class ChatStageRulesQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatStageRules)
    QML_SINGLETON
public:
    using QObject::QObject;

    // The width assumed until the transcript has been measured.
    static constexpr double unmeasuredWidth = 760;
    static constexpr double unmeasuredCompactWidth = 390;

    // {assistantMaxWidth, userMaxWidth, horizontalPadding} for the measured
    // transcript width (0 or less: not measured yet).
    Q_INVOKABLE QVariantMap bubbleWidths(double containerWidth, bool compact) const;
    // The non-group bots of the session's BotListModel, in its order: every
    // one counts as a member of every group.
    Q_INVOKABLE QVariantList groupMembers(QObject* bots) const;
};

} // namespace mirel::app
