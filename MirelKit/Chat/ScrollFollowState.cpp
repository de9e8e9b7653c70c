#include "Chat/ScrollFollowState.h"

#include <limits>

namespace mirel {

void ScrollFollowState::updateScrollOffset(double distanceFromBottom) {
    if (distanceFromBottom <= bottomThreshold_) { // false for NaN
        isPinnedToBottom = true;
        unreadCount = 0;
    } else {
        isPinnedToBottom = false;
    }
}

bool ScrollFollowState::receiveIncomingMessages(int count) {
    if (isPinnedToBottom) {
        return true;
    }
    if (count > 0) {
        // Saturate rather than overflow on absurd counts.
        unreadCount = count > std::numeric_limits<int>::max() - unreadCount ? std::numeric_limits<int>::max()
                                                                            : unreadCount + count;
    }
    return false;
}

void ScrollFollowState::jumpToBottom() {
    isPinnedToBottom = true;
    unreadCount = 0;
}

void ScrollFollowState::switchConversation() {
    jumpToBottom();
}

} // namespace mirel
