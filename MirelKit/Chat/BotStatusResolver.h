#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>

#include "Chat/ChatMessage.h"

namespace mirel {

// What the sidebar shows next to a bot.
enum class BotExecutionPhase { idle, running, waiting };

namespace BotExecutionPhases {
inline constexpr std::array<BotExecutionPhase, 3> allCases = {
    BotExecutionPhase::idle, BotExecutionPhase::running, BotExecutionPhase::waiting};
QString rawValue(BotExecutionPhase phase);
std::optional<BotExecutionPhase> fromRawValue(const QString& text);
} // namespace BotExecutionPhases

namespace BotStatusResolver {
// `running` while any reply streams; `waiting` when the last line is a
// finished reply the user has not seen (its id is not the acknowledged one);
// else `idle`.
BotExecutionPhase resolve(const std::vector<ChatMessage>& messages,
                          const std::optional<QString>& acknowledgedLastMessageID);
} // namespace BotStatusResolver

} // namespace mirel
