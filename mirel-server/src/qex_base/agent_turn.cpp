#include "qex_base/agent_turn.h"

#include "engine/turn_worker.h"
#include "http_sse/payload.h"
#include "http_sse/stream.h"
#include "text/error_code.h"
#include "text/text_util.h"
#include "tools/catalogue.h"

namespace mirel_server::qex_base {

using engine::RunningTurn;
using engine::ToolCallResult;
using nlohmann::json;

namespace {

// Streams one round into the turn: its text as deltas, its tool calls into
// `calls`.
engine::StreamEnd read_round(RunningTurn& turn, http_sse::SseSource& source, std::string& text,
                             http_sse::ToolCallAssembler& calls) {
    return engine::read_stream(turn, source, [&](http_sse::ChatChunk& chunk) {
        if (!chunk.content.empty()) {
            if (!turn.delta(chunk.content))
                return false;
            text += chunk.content;
        }
        for (const auto& piece : chunk.calls) {
            if (auto added = calls.add(piece); !added) {
                engine::end_on_stream_error(turn, added.error());
                return false;
            }
        }
        return true;
    });
}

json assistant_message(const std::string& text, const std::vector<http_sse::ToolCallRequest>& calls) {
    json tool_calls = json::array();
    for (const auto& c : calls) {
        tool_calls.push_back({{"id", c.id},
                              {"type", "function"},
                              {"function", {{"name", c.name}, {"arguments", c.arguments}}}});
    }
    return {{"role", "assistant"},
            {"content", text.empty() ? json(nullptr) : json(text)},
            {"tool_calls", std::move(tool_calls)}};
}

} // namespace

std::string bounded_output(std::string output, size_t max_bytes) {
    if (output.size() <= max_bytes) {
        return output;
    }
    size_t cut = max_bytes;
    // Back up to the start of a character.
    while (cut > 0 && (static_cast<unsigned char>(output[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    const size_t left_out = output.size() - cut;
    output.resize(cut);
    output += "\n[" + std::to_string(left_out) + " more bytes not shown]";
    return output;
}

json AgentTurnPlan::request_body(const json& messages) const {
    json body = {{"messages", messages},
                 {"model", settings_.endpoint ? settings_.endpoint->model : std::string()},
                 {"stream", true},
                 {"tools", tools::sandbox::tool_declarations(settings_.memory_tools)}};
    if (settings_.reasoning_effort && !text::is_blank(*settings_.reasoning_effort)) {
        body["reasoning_effort"] = std::string(text::trim(*settings_.reasoning_effort));
    }
    return body;
}

void AgentTurnPlan::run(RunningTurn& turn) const {
    const auto& params = turn.params();
    json messages = json::array();
    if (settings_.histories) {
        for (const auto& m : settings_.histories->recent(params.session_id, kHistoryBudgetChars)) {
            messages.push_back({{"role", m.role}, {"content", m.content}});
        }
    }
    // The memory blocks that apply, then the user's text.
    messages.push_back({{"role", "user"}, {"content", turn.compose_prompt()}});

    if (!settings_.endpoint) {
        turn.failed(ErrorCode::AuthInvalidKey, {"auth", 0, "no model endpoint configured"});
        return;
    }
    http_sse::EndpointSseFactory model(settings_.endpoint->base_url, settings_.endpoint->api_key,
                                       settings_.endpoint->model, settings_.round_deadline);
    std::string reply; // what the user saw, every round
    auto remember = [&] {
        if (settings_.histories && !reply.empty()) {
            settings_.histories->append(params.session_id, params.text, reply);
        }
    };

    for (size_t round = 1; round <= kMaxModelRounds; ++round) {
        auto source = model.open(request_body(messages), turn.cancel());
        if (!source) {
            engine::end_on_open_error(turn, source.error());
            return;
        }
        std::string text;
        http_sse::ToolCallAssembler assembler;
        if (read_round(turn, **source, text, assembler) == engine::StreamEnd::ended) {
            reply += text;
            if (turn.cancelled())
                remember();
            return;
        }
        reply += text;
        if (assembler.empty()) {
            remember();
            turn.done();
            return;
        }
        const auto calls = assembler.take(round);
        messages.push_back(assistant_message(text, calls));
        for (const auto& call : calls) {
            ToolCallResult r = engine::carry_out_tool_call(turn, call.id, call.name, call.arguments);
            if (r.kind == ToolCallResult::Kind::stopped) {
                remember();
                turn.stopped();
                return;
            }
            // A refusal is the tool's answer, not the turn's end: the model
            // hears it and answers on. A refusal that came from stopping the
            // turn stops it.
            if (r.kind == ToolCallResult::Kind::denied && turn.cancelled()) {
                remember();
                turn.stopped();
                return;
            }
            std::string content;
            switch (r.kind) {
            case ToolCallResult::Kind::done:
                content = bounded_output(std::move(r.output), kToolOutputMaxBytes);
                break;
            case ToolCallResult::Kind::denied:
                content = kDeniedToolResult;
                break;
            default:
                content = "error: " + r.output;
                break;
            }
            messages.push_back(
                {{"role", "tool"}, {"tool_call_id", call.id}, {"content", std::move(content)}});
        }
    }
    turn.delta(kRoundLimitNotice);
    reply += kRoundLimitNotice;
    remember();
    turn.done();
}

} // namespace mirel_server::qex_base
