#pragma once

// The tools a model may call (read_file, write_file, bash and the memory
// tools bot_remember, bot_recall, bot_forget), their arguments, and how a
// tool call fails.

#include <expected>
#include <string>
#include <string_view>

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

// True for the six tools a model may call (exact names).
bool is_known_tool(std::string_view tool);
bool is_memory_tool(std::string_view tool);

} // namespace mirel_server::tools::sandbox
