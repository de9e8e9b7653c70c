#include "engine/turn.h"

#include <variant>

#include "memory/store/store.h"
#include "text_util.h"
#include "tools/approval.h"
#include "tools/sandbox.h"

namespace mirel_server::engine {

namespace sandbox = tools::sandbox;
using tools::approval::Decision;

namespace {

void stopped(TurnEngine& e, const std::string& id, NotificationSender& s) {
    e.finish(id, TurnStatus::interrupted, "turn.stopped", std::nullopt, s);
}

void failed(TurnEngine& e, const std::string& id, const char* code, NotificationSender& s) {
    e.finish(id, TurnStatus::failed, "turn.failed", std::string(code), s);
}

void log_memory_code(TurnEngine& e, const std::string& tool, const char* code) {
    e.log().emit("INFO", "memory", "memory.tool", "tool=" + tool + " code=" + code);
}

// Handles one tool call; true when the turn goes on reading the stream.
bool handle_tool_call(TurnEngine& e, const std::string& turn_id, const http_sse::ToolCall& call,
                      const CancelFlag& cancel, const std::string& root, NotificationSender& s) {
    const std::string& c = call.call_id;
    const std::string& n = call.name;
    if (!sandbox::is_known_tool(n)) {
        e.emit_tool(turn_id, c, n, "failed", s);
        failed(e, turn_id, "INVALID_PARAMS", s);
        return false;
    }
    auto args = sandbox::parse_tool_arguments(n, call.arguments);
    if (!args) {
        e.emit_tool(turn_id, c, n, "failed", s);
        if (sandbox::is_memory_tool(n)) {
            log_memory_code(e, n, "INVALID_PARAMS");
            return true;
        }
        failed(e, turn_id, "INVALID_PARAMS", s);
        return false;
    }
    auto approver = e.approver_for(turn_id);
    if (tools::approval::needs_approval(n)) {
        if (!approver->is_granted(n, root)) {
            e.emit_tool(turn_id, c, n, "pending_approval", s);
            // The question goes to the client by another path than the
            // notifications; let those reach it first.
            s.wait_delivered(std::chrono::seconds(5));
        }
        Decision d = approver->request(n, args->preview, root);
        if (d == Decision::Deny || d == Decision::Cancelled) {
            e.emit_tool(turn_id, c, n, "denied", s);
            failed(e, turn_id, "APPROVAL_DENIED", s);
            return false;
        }
    }
    if (cancel->load()) {
        stopped(e, turn_id, s);
        return false;
    }
    e.emit_tool(turn_id, c, n, "running", s);

    if (sandbox::is_memory_tool(n)) {
        std::optional<std::string> bot_id;
        if (auto in = e.inputs(turn_id))
            bot_id = in->params.bot_id;
        bool ok = run_memory_tool(e, n, call.arguments, bot_id);
        e.emit_tool(turn_id, c, n, ok ? "done" : "failed", s);
        return true;
    }

    std::expected<void, sandbox::ToolError> outcome;
    if (n == "read_file") {
        auto r = sandbox::read_file(root, args->preview, e.log());
        if (!r)
            outcome = std::unexpected(r.error());
    } else if (n == "write_file") {
        outcome = sandbox::write_file(root, args->preview, args->input, true, e.log());
    } else {
        auto r = sandbox::run_bash(root, args->preview, true, cancel, e.log());
        if (!r)
            outcome = std::unexpected(r.error());
    }
    if (outcome) {
        e.emit_tool(turn_id, c, n, "done", s);
        return true;
    }
    switch (outcome.error()) {
    case sandbox::ToolError::SandboxDenied:
        e.emit_tool(turn_id, c, n, "failed", s);
        failed(e, turn_id, "PERMISSION_DENIED", s);
        return false;
    case sandbox::ToolError::Aborted:
    case sandbox::ToolError::NotApproved:
        if (cancel->load()) {
            e.emit_tool(turn_id, c, n, "cancelled", s);
            stopped(e, turn_id, s);
        } else if (outcome.error() == sandbox::ToolError::NotApproved) {
            e.emit_tool(turn_id, c, n, "denied", s);
            failed(e, turn_id, "APPROVAL_DENIED", s);
        } else {
            e.emit_tool(turn_id, c, n, "failed", s);
            failed(e, turn_id, "TOOL_OUTCOME_UNKNOWN", s);
        }
        return false;
    default:
        e.emit_tool(turn_id, c, n, "failed", s);
        failed(e, turn_id, "TOOL_OUTCOME_UNKNOWN", s);
        return false;
    }
}

// bot_recall's "limit": a non-negative integer, at least 1; 5 otherwise.
uint64_t recall_limit(const std::string& arguments) {
    json args = json::parse(arguments.begin(), arguments.end(), nullptr, false);
    if (!args.is_object())
        return 5;
    auto it = args.find("limit");
    if (it == args.end())
        return 5;
    uint64_t limit = 5;
    if (it->is_number_unsigned())
        limit = it->get<uint64_t>();
    else if (it->is_number_integer() && it->get<int64_t>() >= 0)
        limit = static_cast<uint64_t>(it->get<int64_t>());
    return limit == 0 ? 1 : limit;
}

} // namespace

bool run_memory_tool(TurnEngine& engine, const std::string& tool, const std::string& arguments,
                     const std::optional<std::string>& bot_id) {
    auto store = engine.memory();
    // The text, query or entry id the tool names.
    auto parsed = sandbox::parse_tool_arguments(tool, arguments);
    if (!store || !bot_id || !parsed || !sandbox::is_memory_tool(tool)) {
        log_memory_code(engine, tool, "INVALID_PARAMS");
        return false;
    }
    const std::string& input = parsed->input;
    if (tool == "bot_recall") {
        auto hits = store->search(input, std::nullopt, std::nullopt, recall_limit(arguments), "bot", bot_id);
        if (!hits) {
            log_memory_code(engine, tool, hits.error().code());
            return false;
        }
        std::string ids;
        for (const auto& h : *hits) {
            if (!ids.empty())
                ids += ',';
            ids += h.entry_id;
        }
        engine.log().emit("INFO", "memory", "memory.tool",
                          "tool=bot_recall n=" + std::to_string(hits->size()) +
                              " queryChars=" + std::to_string(text::scalar_count(input)) + " ids=" + ids);
        return true;
    }
    auto written =
        tool == "bot_remember" ? store->bot_remember(*bot_id, input) : store->bot_forget(*bot_id, input);
    if (!written) {
        log_memory_code(engine, tool, written.error().code());
        return false;
    }
    engine.log().emit("INFO", "memory", "memory.tool",
                      "tool=" + tool + " entryId=" + written->entry_id +
                          " rev=" + std::to_string(written->rev));
    return true;
}

void stream_source(TurnEngine& e, const std::string& turn_id, http_sse::SseSource& source,
                   const CancelFlag& cancel, const std::string& root, NotificationSender& s) {
    if (cancel->load()) {
        stopped(e, turn_id, s);
        return;
    }
    for (;;) {
        auto ev = source.next_event();
        if (!ev) {
            if (ev.error().kind == http_sse::SseErrorClass::Cancelled)
                stopped(e, turn_id, s);
            else
                failed(e, turn_id, "NETWORK_TIMEOUT", s);
            return;
        }
        if (!ev->has_value()) {
            e.finish(turn_id, TurnStatus::committed, "turn.done", std::nullopt, s);
            return;
        }
        {
            http_sse::Payload p = http_sse::parse_openai_sse_data(**ev);
            if (std::holds_alternative<http_sse::Done>(p)) {
                e.finish(turn_id, TurnStatus::committed, "turn.done", std::nullopt, s);
                return;
            }
            if (auto* d = std::get_if<http_sse::TextDelta>(&p)) {
                e.record_delta(turn_id, d->text, s);
            } else if (auto* call = std::get_if<http_sse::ToolCall>(&p)) {
                if (!handle_tool_call(e, turn_id, *call, cancel, root, s))
                    return;
            }
        }
        if (cancel->load()) {
            stopped(e, turn_id, s);
            return;
        }
    }
}

void run_turn(const std::shared_ptr<TurnEngine>& engine, const std::string& turn_id,
              NotificationSender& sender) {
    auto in = engine->inputs(turn_id);
    if (!in)
        return;
    // The memory blocks that apply, then the user's text (the text alone
    // without a memory store).
    const std::string prompt = engine->compose_prompt(in->params);
    auto source = engine->factory().open_with_model(prompt, in->params.model, in->cancel);
    if (!source) {
        switch (source.error().kind) {
        case http_sse::SseErrorClass::Cancelled:
            stopped(*engine, turn_id, sender);
            break;
        case http_sse::SseErrorClass::Auth:
            failed(*engine, turn_id, "AUTH_INVALID_KEY", sender);
            break;
        case http_sse::SseErrorClass::ModelUnavailable:
            failed(*engine, turn_id, "MODEL_UNAVAILABLE", sender);
            break;
        case http_sse::SseErrorClass::Network:
            failed(*engine, turn_id, "NETWORK_TIMEOUT", sender);
            break;
        }
        return;
    }
    stream_source(*engine, turn_id, **source, in->cancel, in->params.workspace_root, sender);
}

} // namespace mirel_server::engine
