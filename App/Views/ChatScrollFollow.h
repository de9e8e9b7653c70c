#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "Chat/ScrollFollowState.h"

namespace mirel::app {

// The chat stage's follow-the-bottom state (ScrollFollowState) as a QML
// object. The stage owns one; the properties notify only on real change.
class ChatScrollFollow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isPinnedToBottom READ isPinnedToBottom NOTIFY changed)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY changed)
    Q_PROPERTY(bool showsJumpButton READ showsJumpButton NOTIFY changed)
    // Points from the bottom within which the view counts as at the bottom.
    Q_PROPERTY(double bottomThreshold READ bottomThreshold WRITE setBottomThreshold NOTIFY changed)

public:
    static constexpr double defaultBottomThreshold = 40;

    explicit ChatScrollFollow(QObject* parent = nullptr) : QObject(parent) {}

    bool isPinnedToBottom() const { return state_.isPinnedToBottom; }
    int unreadCount() const { return state_.unreadCount; }
    bool showsJumpButton() const { return state_.showsJumpButton(); }
    double bottomThreshold() const { return state_.bottomThreshold(); }
    void setBottomThreshold(double threshold);
    const ScrollFollowState& state() const { return state_; }

    Q_INVOKABLE void updateScrollOffset(double distanceFromBottom);
    // True when the view should follow the change to the bottom.
    Q_INVOKABLE bool receiveIncomingMessages(int count);
    Q_INVOKABLE void jumpToBottom();
    Q_INVOKABLE void switchConversation();

Q_SIGNALS:
    void changed();

private:
    template <typename Change> auto apply(Change change);

    ScrollFollowState state_{true, 0, defaultBottomThreshold};
};

} // namespace mirel::app
