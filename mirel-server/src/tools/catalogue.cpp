#include "tools/catalogue.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "text/text_util.h"

namespace mirel_server::tools::sandbox {

using nlohmann::json;

namespace {

// One argument of a tool as the model is told of it: a string, or an
// integer of at least `minimum` when `integer`.
struct ParamSpec {
    const char* name = nullptr;
    const char* description = nullptr;
    bool required = true;
    bool integer = false;
    int minimum = 0;
};

// One tool a model may call: what the model is told of it, the argument an
// approval request shows (it must be a string that is not blank) and the
// one carrying its content, text, query or entry id (it must be a string).
struct ToolSpec {
    std::string_view name;
    const char* description;
    ParamSpec params[2];
    const char* preview_key;
    const char* input_key;
    bool memory;
};

constexpr const char* kPathText = "Path of the file, relative to the workspace root.";

constexpr ToolSpec kTools[] = {
    {"read_file",
     "Read a UTF-8 text file inside the workspace.",
     {{"path", kPathText}},
     "path",
     nullptr,
     false},
    {"write_file",
     "Create or replace a text file inside the workspace (missing folders are created). The user is asked "
     "first.",
     {{"path", kPathText}, {"content", "The whole new content of the file."}},
     "path",
     "content",
     false},
    {"bash",
     "Run a shell command with bash in the workspace root and get its standard output and exit status. The "
     "user is asked first.",
     {{"command", "The command line."}},
     "command",
     nullptr,
     false},
    {"bot_remember",
     "Remember a fact in your own long-term memory.",
     {{"text", "What to remember, one short statement."}},
     nullptr,
     "text",
     true},
    {"bot_recall",
     "Search your memory and the memory you may read.",
     {{"query", "Words to search for."},
      {"limit", "Most entries to return (5 when left out).", false, true, 1}},
     nullptr,
     "query",
     true},
    {"bot_forget",
     "Delete one entry of your own memory.",
     {{"entryId", "The id of the entry, as bot_recall gave it."}},
     nullptr,
     "entryId",
     true},
};

json declaration(const ToolSpec& tool) {
    json properties = json::object();
    json required = json::array();
    for (const ParamSpec& p : tool.params) {
        if (!p.name)
            continue;
        json property = {{"type", p.integer ? "integer" : "string"}, {"description", p.description}};
        if (p.integer)
            property["minimum"] = p.minimum;
        properties[p.name] = std::move(property);
        if (p.required)
            required.push_back(p.name);
    }
    return {{"type", "function"},
            {"function",
             {{"name", std::string(tool.name)},
              {"description", tool.description},
              {"parameters",
               {{"type", "object"}, {"properties", std::move(properties)}, {"required", required}}}}}};
}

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

json tool_declarations(bool with_memory_tools) {
    json tools = json::array();
    for (const auto& t : kTools) {
        if (with_memory_tools || !t.memory)
            tools.push_back(declaration(t));
    }
    return tools;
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
