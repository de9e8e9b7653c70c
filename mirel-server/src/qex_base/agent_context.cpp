#include "qex_base/agent_context.h"

#include <algorithm>

#include "text/text_util.h"

namespace mirel_server::qex_base {

using nlohmann::json;

namespace {

json string_property(const char* description) {
    return {{"type", "string"}, {"description", description}};
}

json function_tool(const char* name, const char* description, json properties,
                   std::vector<std::string> required) {
    return {{"type", "function"},
            {"function",
             {{"name", name},
              {"description", description},
              {"parameters",
               {{"type", "object"}, {"properties", std::move(properties)}, {"required", required}}}}}};
}

} // namespace

json tool_declarations(bool with_memory_tools) {
    json tools = json::array({
        function_tool("read_file", "Read a UTF-8 text file inside the workspace.",
                      {{"path", string_property("Path of the file, relative to the workspace root.")}},
                      {"path"}),
        function_tool("write_file",
                      "Create or replace a text file inside the workspace (missing folders are created). "
                      "The user is asked first.",
                      {{"path", string_property("Path of the file, relative to the workspace root.")},
                       {"content", string_property("The whole new content of the file.")}},
                      {"path", "content"}),
        function_tool("bash",
                      "Run a shell command with bash in the workspace root and get its standard output and "
                      "exit status. The user is asked first.",
                      {{"command", string_property("The command line.")}}, {"command"}),
    });
    if (with_memory_tools) {
        tools.push_back(function_tool("bot_remember", "Remember a fact in your own long-term memory.",
                                      {{"text", string_property("What to remember, one short statement.")}},
                                      {"text"}));
        tools.push_back(function_tool("bot_recall", "Search your memory and the memory you may read.",
                                      {{"query", string_property("Words to search for.")},
                                       {"limit",
                                        {{"type", "integer"},
                                         {"minimum", 1},
                                         {"description", "Most entries to return (5 when left out)."}}}},
                                      {"query"}));
        tools.push_back(function_tool(
            "bot_forget", "Delete one entry of your own memory.",
            {{"entryId", string_property("The id of the entry, as bot_recall gave it.")}}, {"entryId"}));
    }
    return tools;
}

void SessionHistories::append(const std::string& session_id, const std::string& user_text,
                              const std::string& reply) {
    Exchange e{user_text, reply, text::scalar_count(user_text) + text::scalar_count(reply)};
    std::lock_guard lock(mu_);
    Session& s = sessions_[session_id];
    s.used = ++clock_;
    s.chars += e.chars;
    s.exchanges.push_back(std::move(e));
    // Nothing older than what the largest budget can send is kept.
    while (s.exchanges.size() > 1 && s.chars - s.exchanges.front().chars >= kHistoryBudgetChars) {
        s.chars -= s.exchanges.front().chars;
        s.exchanges.pop_front();
    }
    if (sessions_.size() > kHistorySessions) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.used < b.second.used;
        });
        sessions_.erase(oldest);
    }
}

std::vector<HistoryMessage> SessionHistories::recent(const std::string& session_id,
                                                     size_t budget_chars) const {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) {
        return {};
    }
    it->second.used = ++clock_;
    const auto& exchanges = it->second.exchanges;
    size_t first = exchanges.size();
    size_t used = 0;
    while (first > 0 && used + exchanges[first - 1].chars <= budget_chars) {
        used += exchanges[first - 1].chars;
        --first;
    }
    std::vector<HistoryMessage> out;
    for (size_t i = first; i < exchanges.size(); ++i) {
        out.push_back({"user", exchanges[i].user});
        out.push_back({"assistant", exchanges[i].reply});
    }
    return out;
}

} // namespace mirel_server::qex_base
