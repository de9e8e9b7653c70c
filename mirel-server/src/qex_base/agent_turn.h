#pragma once

// A stand-in turn runs as an agent: the session's earlier exchanges go with
// the user's text, the tools are declared to the model, and every tool call
// the model makes is carried out (behind the turn's approver and the
// workspace sandbox) and its result sent back, round after round, until the
// model answers without a call; a call the user refuses goes back to the
// model as refused. Every round streams into the same turn.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/running_turn.h"
#include "http_sse/endpoint.h"
#include "http_sse/wire_style.h"
#include "qex_base/agent_context.h"

namespace mirel_server::qex_base {

// Model requests one turn may make; the turn then ends with kRoundLimitNotice.
inline constexpr size_t kMaxModelRounds = 16;
inline constexpr const char* kRoundLimitNotice = "\n\n（已达到本轮工具调用的上限，回复到此为止。）";
// What the model is told of a call the user refused.
inline constexpr const char* kDeniedToolResult = "denied by the user";
// Most bytes of one tool's output sent back to the model.
inline constexpr size_t kToolOutputMaxBytes = 32 * 1024;
// Time one model request may take, from connecting to the end of its stream:
// a thinking model's long answer streams for many minutes (tens of
// thousands of tokens at tens a second), so the bound is wide, and a stream
// that stays silent for kRoundIdleLimit is given up before it.
inline constexpr std::chrono::milliseconds kRoundDeadline{30 * 60 * 1000};
inline constexpr std::chrono::milliseconds kRoundIdleLimit{300 * 1000};

struct AgentTurnSettings {
    // The endpoint and the model sent; none when nothing is configured (the
    // turn then fails as without a key).
    std::optional<http_sse::EndpointSettings> endpoint;
    // The general setting, mapped by the endpoint's wire style to its own
    // knob ("reasoning_effort" of chat completions, sent when not blank).
    std::optional<std::string> reasoning_effort;
    // The memory tools are declared when the turn runs as a bot with a store.
    bool memory_tools = false;
    std::shared_ptr<SessionHistories> histories;
    std::chrono::milliseconds round_deadline = kRoundDeadline;
    std::chrono::milliseconds round_idle_limit = kRoundIdleLimit;
};

class AgentTurnPlan final : public engine::TurnPlan {
public:
    explicit AgentTurnPlan(AgentTurnSettings settings) : settings_(std::move(settings)) {}
    void run(engine::RunningTurn& turn) const override;

    // The streamed request of the conversation's next round, in the
    // endpoint's wire style.
    http_sse::StyleRequest request(const http_sse::Conversation& conversation) const;

private:
    http_sse::StyleRequest request(const http_sse::Conversation& conversation,
                                   const std::optional<std::string>& reasoning_effort) const;

    AgentTurnSettings settings_;
};

// `output` cut to at most `max_bytes` on a character boundary, with a note
// of how much was left out.
std::string bounded_output(std::string output, size_t max_bytes);

} // namespace mirel_server::qex_base
