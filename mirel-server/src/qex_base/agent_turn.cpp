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
engine::StreamEnd read_round(RunningTurn& turn, http_sse::SseSource& source, http_sse::StyleReader& reader,
                             std::string& text, http_sse::ToolCallAssembler& calls) {
    return engine::read_stream(turn, source, reader, [&](http_sse::ChatChunk& chunk) {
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

// A service that takes no reasoning knob for the model (or not the value
// sent) refuses the request with a 400 whose message or blamed member names
// the knob ("Unsupported parameter: 'reasoning.effort' is not supported
// with this model", "does not support parameter reasoningEffort", "thinking
// is not supported for this model"; "Invalid value: 'max'" blaming
// "reasoning_effort").
bool refuses_reasoning_knob(const http_sse::SseError& error) {
    if (error.http_status != 400)
        return false;
    for (const std::string* said : {&error.service_message, &error.service_param}) {
        const std::string text = text::ascii_lower(*said);
        if (text.find("reasoning") != std::string::npos || text.find("thinking") != std::string::npos)
            return true;
    }
    return false;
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

http_sse::StyleRequest AgentTurnPlan::request(const http_sse::Conversation& conversation) const {
    return request(conversation, settings_.reasoning_effort);
}

http_sse::StyleRequest AgentTurnPlan::request(const http_sse::Conversation& conversation,
                                              const std::optional<std::string>& reasoning_effort) const {
    const auto& endpoint = *settings_.endpoint;
    return http_sse::wire_style(endpoint.style)
        .request(endpoint.base_url, endpoint.api_key, conversation, {endpoint.model, reasoning_effort});
}

void AgentTurnPlan::run(RunningTurn& turn) const {
    const auto& params = turn.params();
    using Entry = http_sse::ConversationEntry;
    http_sse::Conversation conversation;
    conversation.tools = tools::sandbox::tool_declarations(settings_.memory_tools);
    if (settings_.histories) {
        for (const auto& m : settings_.histories->recent(params.session_id, kHistoryBudgetChars)) {
            Entry e;
            e.kind = m.role == "assistant" ? Entry::Kind::assistant : Entry::Kind::user;
            e.text = m.content;
            conversation.entries.push_back(std::move(e));
        }
    }
    // The memory blocks that apply, then the user's text.
    Entry prompt;
    prompt.text = turn.compose_prompt();
    conversation.entries.push_back(std::move(prompt));

    if (!settings_.endpoint) {
        turn.failed(ErrorCode::AuthInvalidKey, {"auth", 0, "no model endpoint configured"});
        return;
    }
    const auto& endpoint = *settings_.endpoint;
    const auto& style = http_sse::wire_style(endpoint.style);
    std::string reply; // what the user saw, every round
    // Its place among the session's exchanges is where the turn began.
    const unsigned long long place = settings_.histories ? settings_.histories->begin_exchange() : 0;
    auto remember = [&] {
        if (settings_.histories && !reply.empty()) {
            settings_.histories->append(params.session_id, place, params.text, reply);
        }
    };

    // The reasoning setting as the model takes it: left out for the rest of
    // the turn once the service refused its knob.
    std::optional<std::string> effort = settings_.reasoning_effort;
    for (size_t round = 1; round <= kMaxModelRounds; ++round) {
        auto open = [&] {
            return http_sse::open_round(request(conversation, effort), endpoint.base_url, endpoint.api_key,
                                        turn.cancel(), settings_.round_deadline, settings_.round_idle_limit);
        };
        auto source = open();
        // Nothing has streamed yet: the round is asked again without the
        // knob, when the request carried one.
        if (!source && effort && refuses_reasoning_knob(source.error()) &&
            request(conversation, effort).body != request(conversation, std::nullopt).body) {
            turn.log().emit("WARN", "turn", "model.reasoning_refused",
                            "http=400 style=" + std::string(http_sse::wire_style_name(endpoint.style)));
            effort.reset();
            source = open();
        }
        if (!source) {
            engine::end_on_open_error(turn, source.error());
            return;
        }
        auto reader = style.reader();
        std::string text;
        http_sse::ToolCallAssembler assembler;
        if (read_round(turn, **source, *reader, text, assembler) == engine::StreamEnd::ended) {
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
        Entry said;
        said.kind = Entry::Kind::assistant;
        said.text = text;
        said.calls = assembler.take(round);
        said.carried = reader->carried();
        Entry results;
        results.kind = Entry::Kind::tool_results;
        for (const auto& call : said.calls) {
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
            http_sse::ToolOutcome outcome{call.id, call.name, {}, r.kind != ToolCallResult::Kind::done};
            switch (r.kind) {
            case ToolCallResult::Kind::done:
                outcome.content = bounded_output(std::move(r.output), kToolOutputMaxBytes);
                break;
            case ToolCallResult::Kind::denied:
                outcome.content = kDeniedToolResult;
                break;
            default:
                outcome.content = "error: " + r.output;
                break;
            }
            results.results.push_back(std::move(outcome));
        }
        conversation.entries.push_back(std::move(said));
        conversation.entries.push_back(std::move(results));
    }
    turn.delta(kRoundLimitNotice);
    reply += kRoundLimitNotice;
    remember();
    turn.done();
}

} // namespace mirel_server::qex_base
