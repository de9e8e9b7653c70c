#pragma once

// The body of a turn's worker thread: open the model stream, turn its
// payloads into notifications, carry out tool calls behind approvals, and
// end the turn with exactly one of turn.done, turn.stopped or turn.failed.

#include <optional>
#include <string>

#include "engine/running_turn.h"
#include "http_sse/stream.h"
#include "logutil.h"

namespace mirel_server::memory {
class MemoryEngine;
}

namespace mirel_server::engine {

void run_turn(RunningTurn& turn);

// Reads the model stream to its end, an abort or a failure, and ends the turn.
void stream_source(RunningTurn& turn, http_sse::SseSource& source);

// Carries out bot_remember, bot_recall or bot_forget on `store` for the bot
// `bot_id`; false when the tool failed. Without a store every memory tool
// fails.
bool run_memory_tool(memory::MemoryEngine* store, logutil::LogSink& log, const std::string& tool,
                     const std::string& arguments, const std::optional<std::string>& bot_id);

} // namespace mirel_server::engine
