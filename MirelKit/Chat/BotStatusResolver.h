#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>

#include "Chat/ChatMessage.h"
#include "Protocol/WireEnum.h"

namespace mirel {

// What the sidebar shows next to a bot.
enum class BotExecutionPhase { idle, running, waiting };

template <> struct EnumTexts<BotExecutionPhase> {
    static constexpr std::string_view name = "execution phase";
    static constexpr std::array<EnumText<BotExecutionPhase>, 3> cases{{
        {BotExecutionPhase::idle, "idle"},
        {BotExecutionPhase::running, "running"},
        {BotExecutionPhase::waiting, "waiting"},
    }};
};

namespace BotStatusResolver {
// `running` while any reply streams; `waiting` when the last line is a
// finished reply the user has not seen (its id is not the acknowledged one);
// else `idle`.
BotExecutionPhase resolve(const std::vector<ChatMessage>& messages,
                          const std::optional<QString>& acknowledgedLastMessageID);
} // namespace BotStatusResolver

} // namespace mirel
