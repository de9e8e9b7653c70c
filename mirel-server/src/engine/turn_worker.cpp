#include "engine/turn_worker.h"

#include <variant>

#include "http_sse/payload.h"
#include "json_read.h"
#include "memory/store/store.h"
#include "text_util.h"
#include "tools/approval.h"
#include "tools/bash.h"
#include "tools/catalogue.h"
#include "tools/confinement.h"

namespace mirel_server::engine {

namespace sandbox = tools::sandbox;
using tools::approval::Decision;

namespace {

void log_memory_code(logutil::LogSink& log, const std::string& tool, const char* code) {
    log.emit("INFO", "memory", "memory.tool", "tool=" + tool + " code=" + code);
}

// Runs a workspace tool; the error of a failed one.
std::expected<void, sandbox::ToolError> run_workspace_tool(const RunningTurn& turn, const std::string& name,
                                                           const sandbox::ToolArguments& args) {
    const std::string& root = turn.params().workspace_root;
    if (name == "read_file") {
        auto r = sandbox::read_file(root, args.preview, turn.log());
        if (!r)
            return std::unexpected(r.error());
        return {};
    }
    if (name == "write_file")
        return sandbox::write_file(root, args.preview, args.input, true, turn.log());
    auto r = sandbox::run_bash(root, args.preview, true, turn.cancel(), turn.log());
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// Handles one tool call; true when the turn goes on reading the stream.
bool handle_tool_call(RunningTurn& turn, const http_sse::ToolCall& call) {
    const std::string& c = call.call_id;
    const std::string& n = call.name;
    const std::string& root = turn.params().workspace_root;
    if (!sandbox::is_known_tool(n)) {
        turn.tool(c, n, "failed");
        turn.failed(ErrorCode::InvalidParams);
        return false;
    }
    auto args = sandbox::parse_tool_arguments(n, call.arguments);
    if (!args) {
        turn.tool(c, n, "failed");
        if (sandbox::is_memory_tool(n)) {
            log_memory_code(turn.log(), n, code_text(ErrorCode::InvalidParams));
            return true;
        }
        turn.failed(ErrorCode::InvalidParams);
        return false;
    }
    // A path that no system call can take as written is refused before
    // anybody is asked to approve it.
    if (n == "read_file" || n == "write_file") {
        if (!sandbox::check_path_text(n.c_str(), args->preview, turn.log())) {
            turn.tool(c, n, "failed");
            turn.failed(ErrorCode::InvalidParams);
            return false;
        }
    }
    if (tools::approval::needs_approval(n)) {
        if (!turn.approver().is_granted(n, root)) {
            turn.tool(c, n, "pending_approval");
            // The question goes to the client by another path than the
            // notifications; let those reach it first.
            turn.wait_delivered(std::chrono::seconds(5));
        }
        Decision d = turn.approver().request_unless_aborted(n, args->preview, root, *turn.cancel());
        if (d == Decision::Aborted) {
            // Aborted before the question could reach the client.
            turn.stopped();
            return false;
        }
        if (d == Decision::Deny || d == Decision::Cancelled) {
            turn.tool(c, n, "denied");
            turn.failed(ErrorCode::ApprovalDenied);
            return false;
        }
    }
    if (turn.cancelled()) {
        turn.stopped();
        return false;
    }
    turn.tool(c, n, "running");

    if (sandbox::is_memory_tool(n)) {
        bool ok = run_memory_tool(turn.memory().get(), turn.log(), n, call.arguments, turn.params().bot_id);
        turn.tool(c, n, ok ? "done" : "failed");
        return true;
    }

    auto outcome = run_workspace_tool(turn, n, *args);
    if (outcome) {
        turn.tool(c, n, "done");
        return true;
    }
    const sandbox::ToolError error = outcome.error();
    // A shell ended by the turn's own abort stops the turn.
    if ((error == sandbox::ToolError::Aborted || error == sandbox::ToolError::NotApproved) &&
        turn.cancelled()) {
        turn.tool(c, n, "cancelled");
        turn.stopped();
        return false;
    }
    const ErrorCode code = failure_code(error);
    turn.tool(c, n, code == ErrorCode::ApprovalDenied ? "denied" : "failed");
    turn.failed(code);
    return false;
}

// bot_recall's "limit": a non-negative integer, at least 1; 5 otherwise.
uint64_t recall_limit(const std::string& arguments) {
    json args = json::parse(arguments.begin(), arguments.end(), nullptr, false);
    if (!args.is_object())
        return 5;
    auto it = args.find("limit");
    if (it == args.end())
        return 5;
    uint64_t limit = json_read::as_count(*it).value_or(5);
    return limit == 0 ? 1 : limit;
}

} // namespace

bool run_memory_tool(memory::MemoryEngine* store, logutil::LogSink& log, const std::string& tool,
                     const std::string& arguments, const std::optional<std::string>& bot_id) {
    // The text, query or entry id the tool names.
    auto parsed = sandbox::parse_tool_arguments(tool, arguments);
    if (!store || !bot_id || !parsed || !sandbox::is_memory_tool(tool)) {
        log_memory_code(log, tool, code_text(ErrorCode::InvalidParams));
        return false;
    }
    const std::string& input = parsed->input;
    if (tool == "bot_recall") {
        auto hits = store->search(input, std::nullopt, std::nullopt, recall_limit(arguments), "bot", bot_id);
        if (!hits) {
            log_memory_code(log, tool, hits.error().code());
            return false;
        }
        std::string ids;
        for (const auto& h : *hits) {
            if (!ids.empty())
                ids += ',';
            ids += h.entry_id;
        }
        log.emit("INFO", "memory", "memory.tool",
                 "tool=bot_recall n=" + std::to_string(hits->size()) +
                     " queryChars=" + std::to_string(text::scalar_count(input)) + " ids=" + ids);
        return true;
    }
    auto written =
        tool == "bot_remember" ? store->bot_remember(*bot_id, input) : store->bot_forget(*bot_id, input);
    if (!written) {
        log_memory_code(log, tool, written.error().code());
        return false;
    }
    log.emit("INFO", "memory", "memory.tool",
             "tool=" + tool + " entryId=" + written->entry_id + " rev=" + std::to_string(written->rev));
    return true;
}

void stream_source(RunningTurn& turn, http_sse::SseSource& source) {
    if (turn.cancelled()) {
        turn.stopped();
        return;
    }
    for (;;) {
        auto ev = source.next_event();
        if (!ev) {
            if (ev.error().kind == http_sse::SseErrorClass::Cancelled)
                turn.stopped();
            else
                turn.failed(ErrorCode::NetworkTimeout);
            return;
        }
        if (!ev->has_value()) {
            turn.done();
            return;
        }
        http_sse::Payload p = http_sse::parse_openai_sse_data(**ev);
        if (std::holds_alternative<http_sse::Done>(p)) {
            turn.done();
            return;
        }
        if (auto* d = std::get_if<http_sse::TextDelta>(&p)) {
            turn.delta(d->text);
        } else if (auto* call = std::get_if<http_sse::ToolCall>(&p)) {
            if (!handle_tool_call(turn, *call))
                return;
        }
        if (turn.cancelled()) {
            turn.stopped();
            return;
        }
    }
}

void run_turn(RunningTurn& turn) {
    // The memory blocks that apply, then the user's text (the text alone
    // without a memory store).
    const std::string prompt = turn.compose_prompt();
    auto source = turn.models().open_with_model(prompt, turn.params().model, turn.cancel());
    if (!source) {
        if (auto code = failure_code(source.error().kind))
            turn.failed(*code);
        else
            turn.stopped();
        return;
    }
    stream_source(turn, **source);
}

} // namespace mirel_server::engine
