#include "engine/turn_worker.h"

#include <variant>

#include "engine/failure_code.h"
#include "http_sse/payload.h"
#include "memory/store/store.h"
#include "text/json_read.h"
#include "text/text_util.h"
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

// Runs a workspace tool; what it produced, or the error of a failed one.
std::expected<std::string, sandbox::ToolError>
run_workspace_tool(const RunningTurn& turn, const std::string& name, const sandbox::ToolArguments& args) {
    const std::string& root = turn.params().workspace_root;
    if (name == "read_file")
        return sandbox::read_file(root, args.preview, turn.log());
    if (name == "write_file") {
        auto w = sandbox::write_file(root, args.preview, args.input, true, turn.log());
        if (!w)
            return std::unexpected(w.error());
        return "wrote " + std::to_string(args.input.size()) + " bytes to " + args.preview;
    }
    auto r = sandbox::run_bash(root, args.preview, true, turn.cancel(), turn.log());
    if (!r)
        return std::unexpected(r.error());
    std::string out = std::move(r->stdout_text);
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return out + "[exit status " + std::to_string(r->exit_status) + "]";
}

ToolCallResult failed_call(ErrorCode code, std::string reason) {
    return {ToolCallResult::Kind::failed, code, std::move(reason)};
}

// Handles one tool call of the stream; true when the turn goes on reading it.
// A memory tool that fails does not end the turn; its result is kept in
// `memory_failure` for the turn's end.
bool handle_tool_call(RunningTurn& turn, const http_sse::ToolCall& call,
                      std::optional<ToolCallResult>& memory_failure) {
    ToolCallResult r = carry_out_tool_call(turn, call.call_id, call.name, call.arguments);
    switch (r.kind) {
    case ToolCallResult::Kind::done:
        return true;
    case ToolCallResult::Kind::stopped:
        turn.stopped();
        return false;
    case ToolCallResult::Kind::denied:
        turn.failed(ErrorCode::ApprovalDenied, {"approval", 0, r.output});
        return false;
    case ToolCallResult::Kind::failed:
        if (sandbox::is_memory_tool(call.name)) {
            memory_failure = std::move(r);
            return true;
        }
        turn.failed(r.code, {"tool", 0, r.output});
        return false;
    }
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

ToolCallResult carry_out_tool_call(RunningTurn& turn, const std::string& call_id, const std::string& name,
                                   const std::string& arguments) {
    const std::string& root = turn.params().workspace_root;
    if (!sandbox::is_known_tool(name)) {
        turn.tool(call_id, name, "failed");
        return failed_call(ErrorCode::InvalidParams, "there is no tool named \"" + name + "\"");
    }
    auto args = sandbox::parse_tool_arguments(name, arguments);
    if (!args) {
        turn.tool(call_id, name, "failed");
        if (sandbox::is_memory_tool(name))
            log_memory_code(turn.log(), name, code_text(ErrorCode::InvalidParams));
        return failed_call(ErrorCode::InvalidParams, "the arguments do not fit the tool");
    }
    // A path that no system call can take as written is refused before
    // anybody is asked to approve it.
    if (name == "read_file" || name == "write_file") {
        if (!sandbox::check_path_text(name.c_str(), args->preview, turn.log())) {
            turn.tool(call_id, name, "failed");
            return failed_call(ErrorCode::InvalidParams, "the path cannot be used as written");
        }
    }
    if (tools::approval::needs_approval(name)) {
        if (!turn.approver().is_granted(name, root)) {
            turn.tool(call_id, name, "pending_approval");
            // The question goes to the client by another path than the
            // notifications; let those reach it first.
            turn.wait_delivered(std::chrono::seconds(5));
        }
        Decision d = turn.approver().request_for_turn(turn.id(), name, args->preview, root, *turn.cancel());
        // A turn aborted while it asked stops, whatever the answer (a client
        // that stops a turn may refuse its question as it does): the call
        // never runs, and a client showing the question sees it closed.
        if (d == Decision::Aborted || turn.cancelled()) {
            turn.tool(call_id, name, "cancelled");
            return {ToolCallResult::Kind::stopped, ErrorCode::ToolOutcomeUnknown, {}};
        }
        if (d == Decision::Deny || d == Decision::Cancelled) {
            turn.tool(call_id, name, "denied");
            return {ToolCallResult::Kind::denied, ErrorCode::ApprovalDenied, "the user refused the call"};
        }
    }
    if (turn.cancelled())
        return {ToolCallResult::Kind::stopped, ErrorCode::ToolOutcomeUnknown, {}};
    turn.tool(call_id, name, "running");

    if (sandbox::is_memory_tool(name)) {
        auto out = run_memory_tool(turn.memory().get(), turn.log(), name, arguments, turn.params().bot_id);
        turn.tool(call_id, name, out ? "done" : "failed");
        if (!out)
            return failed_call(out.error(), "the memory tool failed");
        return {ToolCallResult::Kind::done, ErrorCode::ToolOutcomeUnknown, std::move(*out)};
    }

    auto outcome = run_workspace_tool(turn, name, *args);
    if (outcome) {
        turn.tool(call_id, name, "done");
        return {ToolCallResult::Kind::done, ErrorCode::ToolOutcomeUnknown, std::move(*outcome)};
    }
    const sandbox::ToolError error = outcome.error();
    // A shell ended by the turn's own abort stops the turn.
    if ((error == sandbox::ToolError::Aborted || error == sandbox::ToolError::NotApproved) &&
        turn.cancelled()) {
        turn.tool(call_id, name, "cancelled");
        return {ToolCallResult::Kind::stopped, ErrorCode::ToolOutcomeUnknown, {}};
    }
    const ErrorCode code = failure_code(error);
    if (code == ErrorCode::ApprovalDenied) {
        turn.tool(call_id, name, "denied");
        return {ToolCallResult::Kind::denied, code, "the user refused the call"};
    }
    turn.tool(call_id, name, "failed");
    return failed_call(code, error == sandbox::ToolError::SandboxDenied
                                 ? "the path lies outside the workspace"
                                 : std::string("the tool failed (") + sandbox::tool_error_name(error) + ")");
}

std::expected<std::string, ErrorCode> run_memory_tool(memory::MemoryEngine* store, logutil::LogSink& log,
                                                      const std::string& tool, const std::string& arguments,
                                                      const std::optional<std::string>& bot_id) {
    // The text, query or entry id the tool names.
    auto parsed = sandbox::parse_tool_arguments(tool, arguments);
    if (!store || !bot_id || !parsed || !sandbox::is_memory_tool(tool)) {
        log_memory_code(log, tool, code_text(ErrorCode::InvalidParams));
        return std::unexpected(ErrorCode::InvalidParams);
    }
    const std::string& input = parsed->input;
    if (tool == "bot_recall") {
        auto hits = store->search(input, std::nullopt, std::nullopt, recall_limit(arguments), "bot", bot_id);
        if (!hits) {
            log_memory_code(log, tool, hits.error().code());
            return std::unexpected(hits.error().error_code());
        }
        std::string ids;
        std::string found;
        for (const auto& h : *hits) {
            if (!ids.empty())
                ids += ',';
            ids += h.entry_id;
            found += "- [" + h.entry_id + "] (" + h.scope + (h.target_id.empty() ? "" : " " + h.target_id) +
                     ") " + h.body + "\n";
        }
        log.emit("INFO", "memory", "memory.tool",
                 "tool=bot_recall n=" + std::to_string(hits->size()) +
                     " queryChars=" + std::to_string(text::scalar_count(input)) + " ids=" + ids);
        return hits->empty() ? std::string("no entries found") : found;
    }
    auto written =
        tool == "bot_remember" ? store->bot_remember(*bot_id, input) : store->bot_forget(*bot_id, input);
    if (!written) {
        log_memory_code(log, tool, written.error().code());
        return std::unexpected(written.error().error_code());
    }
    log.emit("INFO", "memory", "memory.tool",
             "tool=" + tool + " entryId=" + written->entry_id + " rev=" + std::to_string(written->rev));
    return (tool == "bot_remember" ? "remembered as entry " : "forgot entry ") + written->entry_id;
}

FailureNote failure_note(const http_sse::SseError& error) {
    return {http_sse::error_class_name(error.kind), error.http_status,
            error.service_message.empty() ? error.detail : error.service_message};
}

void end_on_open_error(RunningTurn& turn, const http_sse::SseError& error) {
    if (auto code = failure_code(error.kind))
        turn.failed(*code, failure_note(error));
    else
        turn.stopped();
}

void end_on_stream_error(RunningTurn& turn, const http_sse::SseError& error) {
    if (error.kind == http_sse::SseErrorClass::Cancelled)
        turn.stopped();
    else
        turn.failed(ErrorCode::NetworkTimeout, failure_note(error));
}

StreamEnd read_stream(RunningTurn& turn, http_sse::SseSource& source, const ChunkReader& on_chunk) {
    for (;;) {
        if (turn.cancelled()) {
            turn.stopped();
            return StreamEnd::ended;
        }
        auto ev = source.next_event();
        if (!ev) {
            end_on_stream_error(turn, ev.error());
            return StreamEnd::ended;
        }
        if (!ev->has_value())
            return StreamEnd::complete;
        http_sse::ChatChunk chunk = http_sse::parse_chat_chunk(**ev);
        if (chunk.done)
            return StreamEnd::complete;
        // A failure the service reports in the stream ends the turn as one,
        // not as a finished reply.
        if (chunk.content.empty() && chunk.calls.empty() && http_sse::read_chunk_fault(**ev, chunk)) {
            end_on_stream_error(turn, http_sse::style_detail::stream_fault(std::move(*chunk.fault),
                                                                           std::move(chunk.fault_message)));
            return StreamEnd::ended;
        }
        if (!on_chunk(chunk))
            return StreamEnd::ended;
    }
}

StreamEnd read_stream(RunningTurn& turn, http_sse::SseSource& source, http_sse::StyleReader& reader,
                      const ChunkReader& on_chunk) {
    for (;;) {
        if (turn.cancelled()) {
            turn.stopped();
            return StreamEnd::ended;
        }
        auto ev = source.next_event();
        if (!ev) {
            end_on_stream_error(turn, ev.error());
            return StreamEnd::ended;
        }
        if (!ev->has_value() || **ev == "[DONE]") {
            if (auto broken = reader.at_end()) {
                end_on_stream_error(turn, *broken);
                return StreamEnd::ended;
            }
            return StreamEnd::complete;
        }
        http_sse::ChatChunk chunk = reader.read(**ev);
        if (chunk.fault) {
            http_sse::SseError broken =
                http_sse::style_detail::stream_fault(std::move(*chunk.fault), std::move(chunk.fault_message));
            end_on_stream_error(turn, broken);
            return StreamEnd::ended;
        }
        const bool last = chunk.done;
        if (!on_chunk(chunk))
            return StreamEnd::ended;
        if (last)
            return StreamEnd::complete;
    }
}

void stream_source(RunningTurn& turn, http_sse::SseSource& source) {
    // One event per chunk: its text, or else its first tool call, which is
    // carried out before the stream is read on.
    bool replied = false;
    std::optional<ToolCallResult> memory_failure;
    auto end = read_stream(turn, source, [&](http_sse::ChatChunk& chunk) {
        http_sse::Payload p = http_sse::first_event(std::move(chunk));
        if (auto* d = std::get_if<http_sse::TextDelta>(&p)) {
            replied = true;
            return turn.delta(d->text);
        } else if (auto* call = std::get_if<http_sse::ToolCall>(&p))
            return handle_tool_call(turn, *call, memory_failure);
        return true;
    });
    if (end != StreamEnd::complete)
        return;
    // The model never hears a tool's result here: a reply that is nothing
    // but a memory tool that failed would read as an empty answer that
    // worked, so it ends as the failure it was.
    if (!replied && memory_failure) {
        turn.failed(memory_failure->code, {"tool", 0, memory_failure->output});
        return;
    }
    turn.done();
}

void run_turn(RunningTurn& turn) {
    // The memory blocks that apply, then the user's text (the text alone
    // without a memory store).
    const std::string prompt = turn.compose_prompt();
    auto source = turn.models().open(http_sse::prompt_body(prompt, turn.params().model), turn.cancel());
    if (!source) {
        end_on_open_error(turn, source.error());
        return;
    }
    stream_source(turn, **source);
}

} // namespace mirel_server::engine
