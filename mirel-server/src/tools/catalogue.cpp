#include "tools/catalogue.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "text/text_util.h"

namespace mirel_server::tools::sandbox {

using nlohmann::json;

namespace {

// One tool a model may call: the argument an approval request shows (it must
// be a string that is not blank) and the one carrying its content, text,
// query or entry id (it must be a string).
struct ToolSpec {
    std::string_view name;
    const char* preview_key;
    const char* input_key;
    bool memory;
};

constexpr ToolSpec kTools[] = {
    {"read_file", "path", nullptr, false},  {"write_file", "path", "content", false},
    {"bash", "command", nullptr, false},    {"bot_remember", nullptr, "text", true},
    {"bot_recall", nullptr, "query", true}, {"bot_forget", nullptr, "entryId", true},
};

const ToolSpec* find_tool(std::string_view name) {
    for (const auto& t : kTools) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

} // namespace

const char* tool_error_name(ToolError e) {
    switch (e) {
    case ToolError::SandboxDenied:
        return "SandboxDenied";
    case ToolError::InvalidParams:
        return "InvalidParams";
    case ToolError::NotApproved:
        return "NotApproved";
    case ToolError::Aborted:
        return "Aborted";
    case ToolError::Io:
        return "Io";
    }
    return "Io";
}

bool is_memory_tool(std::string_view tool) {
    const ToolSpec* t = find_tool(tool);
    return t && t->memory;
}

bool is_known_tool(std::string_view tool) {
    return find_tool(tool) != nullptr;
}

std::expected<ToolArguments, ToolError> parse_tool_arguments(std::string_view tool,
                                                             std::string_view arguments) {
    const ToolSpec* spec = find_tool(tool);
    if (!spec)
        return std::unexpected(ToolError::InvalidParams);
    json args = json::parse(arguments.begin(), arguments.end(), nullptr, false);
    if (args.is_discarded() || !args.is_object())
        args = json::object();
    auto str = [&](const char* key) -> std::optional<std::string> {
        auto it = args.find(key);
        if (it == args.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    ToolArguments out;
    if (spec->preview_key) {
        auto v = str(spec->preview_key);
        if (!v || text::is_blank(*v))
            return std::unexpected(ToolError::InvalidParams);
        // A command is handed to the shell as a C string: one holding a NUL
        // byte would run only its first part, not what was approved.
        if (tool == "bash" && text::holds_nul(*v))
            return std::unexpected(ToolError::InvalidParams);
        out.preview = std::move(*v);
    }
    if (spec->input_key) {
        auto v = str(spec->input_key);
        if (!v)
            return std::unexpected(ToolError::InvalidParams);
        out.input = std::move(*v);
    }
    return out;
}

} // namespace mirel_server::tools::sandbox
