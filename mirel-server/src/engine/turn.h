#pragma once

// The body of a turn's worker thread: open the model stream, turn its
// payloads into notifications, carry out tool calls behind approvals, and
// end the turn with exactly one of turn.done, turn.stopped or turn.failed.

#include <memory>
#include <optional>
#include <string>

#include "engine/mod.h"
#include "http_sse.h"

namespace mirel_server::engine {

void run_turn(const std::shared_ptr<TurnEngine>& engine, const std::string& turn_id,
              NotificationSender& sender);

void stream_source(TurnEngine& engine, const std::string& turn_id, http_sse::SseSource& source,
                   const CancelFlag& cancel, const std::string& workspace_root, NotificationSender& sender);

// Carries out bot_remember, bot_recall or bot_forget; false when the tool
// failed. Without a memory store attached every memory tool fails.
bool run_memory_tool(TurnEngine& engine, const std::string& tool, const std::string& arguments,
                     const std::optional<std::string>& bot_id);

} // namespace mirel_server::engine
