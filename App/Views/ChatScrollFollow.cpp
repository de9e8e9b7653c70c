#include "Views/ChatScrollFollow.h"

namespace mirel::app {

template <typename Change> auto ChatScrollFollow::apply(Change change) {
    const ScrollFollowState before = state_;
    if constexpr (std::is_void_v<decltype(change(state_))>) {
        change(state_);
        if (!(state_ == before)) {
            Q_EMIT changed();
        }
    } else {
        auto result = change(state_);
        if (!(state_ == before)) {
            Q_EMIT changed();
        }
        return result;
    }
}

void ChatScrollFollow::setBottomThreshold(double threshold) {
    apply([threshold](ScrollFollowState& s) {
        s = ScrollFollowState(s.isPinnedToBottom, s.unreadCount, threshold);
    });
}

void ChatScrollFollow::updateScrollOffset(double distanceFromBottom) {
    apply([distanceFromBottom](ScrollFollowState& s) { s.updateScrollOffset(distanceFromBottom); });
}

bool ChatScrollFollow::receiveIncomingMessages(int count) {
    return apply([count](ScrollFollowState& s) { return s.receiveIncomingMessages(count); });
}

void ChatScrollFollow::jumpToBottom() {
    apply([](ScrollFollowState& s) { s.jumpToBottom(); });
}

void ChatScrollFollow::switchConversation() {
    apply([](ScrollFollowState& s) { s.switchConversation(); });
}

} // namespace mirel::app
