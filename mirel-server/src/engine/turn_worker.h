#pragma once

// The body of a turn's worker thread: open the model stream, turn its
// payloads into notifications, carry out tool calls behind approvals, and
// end the turn with exactly one of turn.done, turn.stopped or turn.failed.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "engine/running_turn.h"
#include "http_sse/payload.h"
#include "http_sse/stream.h"
#include "http_sse/wire_style.h"
#include "log/logutil.h"
#include "text/error_code.h"

namespace mirel_server::memory {
class MemoryEngine;
}

namespace mirel_server::engine {

void run_turn(RunningTurn& turn);

// Ends the turn whose model stream could not be opened: stopped for an
// abort, failed with the code of the error's class otherwise.
void end_on_open_error(RunningTurn& turn, const http_sse::SseError& error);

// What the log line of a turn ended by `error` says of it.
FailureNote failure_note(const http_sse::SseError& error);

// Ends the turn whose model stream broke: stopped for an abort, failed with
// NETWORK_TIMEOUT for anything else.
void end_on_stream_error(RunningTurn& turn, const http_sse::SseError& error);

// How reading a model stream ended.
enum class StreamEnd {
    complete, // its end or "[DONE]"; the turn goes on
    ended,    // the turn has been ended: an abort, a broken stream, or the reader's stop
};
// Takes one chunk of the stream; false when the turn has been ended and the
// stream is not read on.
using ChunkReader = std::function<bool(http_sse::ChatChunk&)>;

// The one stream loop of every turn: reads `source` payload by payload into
// `on_chunk`, stopping the turn when it is aborted (before each payload) and
// ending it by the stream's error when the stream breaks.
StreamEnd read_stream(RunningTurn& turn, http_sse::SseSource& source, const ChunkReader& on_chunk);
// The same for any wire style: `reader` reads each payload; a fault it
// reports, or a body that ends before the style's final event, breaks the
// stream. The final event's chunk is handed on before the stream counts as
// complete.
StreamEnd read_stream(RunningTurn& turn, http_sse::SseSource& source, http_sse::StyleReader& reader,
                      const ChunkReader& on_chunk);

// The plain turn's reading: one event per chunk (its text or its first tool
// call, carried out at once) to the end, an abort or a failure; ends the turn.
void stream_source(RunningTurn& turn, http_sse::SseSource& source);

// What carrying out one tool call came to. Its tool statuses have been
// sent; the turn itself has not been ended.
struct ToolCallResult {
    enum class Kind {
        done,    // the tool ran; `output` is what it produced
        failed,  // it could not run or failed; `code` says why, `output` in words
        denied,  // the approver refused it
        stopped, // the turn was aborted
    };
    Kind kind = Kind::failed;
    ErrorCode code = ErrorCode::ToolOutcomeUnknown;
    std::string output;
};

// Carries out one tool call behind the turn's approver and the workspace
// sandbox, with its statuses: "pending_approval" when it must ask,
// "running", then "done", "failed", "denied" or "cancelled".
ToolCallResult carry_out_tool_call(RunningTurn& turn, const std::string& call_id, const std::string& name,
                                   const std::string& arguments);

// Carries out bot_remember, bot_recall or bot_forget on `store` for the bot
// `bot_id`; what it did in words, or the code of its failure (the memory
// store's own, or INVALID_PARAMS for unusable arguments). Without a store or
// a bot every memory tool fails.
std::expected<std::string, ErrorCode> run_memory_tool(memory::MemoryEngine* store, logutil::LogSink& log,
                                                      const std::string& tool, const std::string& arguments,
                                                      const std::optional<std::string>& bot_id);

} // namespace mirel_server::engine
