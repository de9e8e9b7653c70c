#pragma once

// The one catalogue of the tools a model may call (read_file, write_file,
// bash and the memory tools bot_remember, bot_recall, bot_forget): what the
// model is told of them, their arguments, and how a tool call fails.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirel_server::tools::sandbox {

enum class ToolError { SandboxDenied, InvalidParams, NotApproved, Aborted, Io };

const char* tool_error_name(ToolError e);

struct ToolArguments {
    std::string preview; // what an approval request shows
    std::string input;   // the content, text, query or entry id
};

// Validates the arguments text (a JSON object; invalid JSON counts as {}).
std::expected<ToolArguments, ToolError> parse_tool_arguments(std::string_view tool,
                                                             std::string_view arguments);

// The tools in the chat-completions "tools" form, as a turn that declares
// them sends them: read_file, write_file and bash always, the three memory
// tools when the turn runs as a bot with a memory store.
nlohmann::json tool_declarations(bool with_memory_tools);

// True for the six tools a model may call (exact names).
bool is_known_tool(std::string_view tool);
bool is_memory_tool(std::string_view tool);

} // namespace mirel_server::tools::sandbox
