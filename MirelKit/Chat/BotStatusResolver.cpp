#include "Chat/BotStatusResolver.h"

namespace mirel {

namespace BotStatusResolver {
BotExecutionPhase resolve(const std::vector<ChatMessage>& messages,
                          const std::optional<QString>& acknowledgedLastMessageID) {
    if (messages.empty()) {
        return BotExecutionPhase::idle;
    }
    for (const auto& m : messages) {
        if (m.role == ChatRole::assistant && m.status == ChatMessageStatus::streaming) {
            return BotExecutionPhase::running;
        }
    }
    const ChatMessage& last = messages.back();
    if (last.role != ChatRole::assistant || last.status != ChatMessageStatus::done) {
        return BotExecutionPhase::idle;
    }
    if (!acknowledgedLastMessageID) {
        return BotExecutionPhase::waiting;
    }
    return last.id == *acknowledgedLastMessageID ? BotExecutionPhase::idle : BotExecutionPhase::waiting;
}
} // namespace BotStatusResolver

} // namespace mirel
