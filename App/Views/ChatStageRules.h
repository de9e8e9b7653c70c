#pragma once

#include <QObject>
#include <QStringList>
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
    // The bots of the session's BotListModel that `memberIDs` (a group's
    // members as the roster stores them) names, in that order; ids without a
    // bot, groups and repeats are left out.
    Q_INVOKABLE QVariantList groupMembers(QObject* bots, const QStringList& memberIDs) const;
    // The popover's rows for those members: {id, name, handle, modelLabel,
    // isOnline, isDefaultResponder}, the first the default responder.
    Q_INVOKABLE QVariantList groupMemberItems(const QVariantList& members, const QString& modelLabel) const;
    // The avatar's initial: the trimmed name's first character upper-cased,
    // "?" for a blank name.
    Q_INVOKABLE QString memberInitial(const QString& name) const;
};

} // namespace mirel::app
