#pragma once

namespace mirel {

// Whether the message list follows new messages to the bottom, and how many
// arrived while the user had scrolled away.
struct ScrollFollowState {
    ScrollFollowState(bool isPinnedToBottom, int unreadCount, double bottomThreshold)
        : isPinnedToBottom(isPinnedToBottom), unreadCount(unreadCount < 0 ? 0 : unreadCount),
          bottomThreshold_(bottomThreshold) {}

    bool isPinnedToBottom;
    int unreadCount; // never negative
    double bottomThreshold() const { return bottomThreshold_; }
    bool showsJumpButton() const { return !isPinnedToBottom; }

    // At or within the threshold pins and clears the count; anything else
    // (a NaN included) unpins and keeps it.
    void updateScrollOffset(double distanceFromBottom);
    // True when the view should scroll to the bottom.
    bool receiveIncomingMessages(int count);
    void jumpToBottom();
    void switchConversation();

    friend bool operator==(const ScrollFollowState&, const ScrollFollowState&) = default;

private:
    double bottomThreshold_;
};

} // namespace mirel
