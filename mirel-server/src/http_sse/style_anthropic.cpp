// Anthropic Messages: "system" beside "messages", content blocks (text,
// image, tool_use, tool_result), tools with an "input_schema", the key in
// "x-api-key" with the API version beside it; the stream is typed events
// over numbered content blocks that ends with message_stop. Thinking blocks
// go back signed, as they came, with the tool calls they led to.

#include <map>

#include "http_sse/endpoint.h"
#include "http_sse/wire_style.h"
#include "text/text_util.h"

namespace mirel_server::http_sse {

using nlohmann::json;
using namespace style_detail;

namespace {

constexpr const char* kAnthropicVersion = "2023-06-01";
// Room for the answer, beside any thinking budget.
constexpr unsigned kAnswerTokens = 8192;

unsigned thinking_budget(const std::string& level) {
    if (level == "low")
        return 2048;
    if (level == "medium")
        return 8192;
    if (level == "high")
        return 16384;
    return 32000;
}

class AnthropicReader final : public StyleReader {
public:
    ChatChunk read(std::string_view payload) override {
        ChatChunk out;
        // Most events are text deltas: those are read in one pass.
        if (const std::string* text = fast_.tagged_text(payload, {"content_block_delta", "text_delta"})) {
            out.content = *text;
            return out;
        }
        auto ev = event_object(payload);
        if (!ev) {
            out.fault = "an event that is not a JSON object";
            return out;
        }
        const std::string type = string_at(*ev, "type").value_or("");
        if (type == "content_block_start") {
            const size_t index = block_index(*ev);
            const json block = ev->value("content_block", json::object());
            const std::string kind = string_at(block, "type").value_or("");
            if (kind == "text") {
                out.content = string_at(block, "text").value_or("");
            } else if (kind == "tool_use") {
                ToolCallPiece piece;
                piece.index = index;
                piece.id = string_at(block, "id");
                piece.name = string_at(block, "name");
                out.calls.push_back(std::move(piece));
            } else if (kind == "thinking") {
                thinking_[index] = {{"type", "thinking"},
                                    {"thinking", string_at(block, "thinking").value_or("")},
                                    {"signature", string_at(block, "signature").value_or("")}};
                out.reasoning = thinking_[index]["thinking"];
            } else if (kind == "redacted_thinking") {
                thinking_[index] = block;
            }
        } else if (type == "content_block_delta") {
            const size_t index = block_index(*ev);
            const json delta = ev->value("delta", json::object());
            const std::string kind = string_at(delta, "type").value_or("");
            if (kind == "text_delta") {
                out.content = string_at(delta, "text").value_or("");
            } else if (kind == "input_json_delta") {
                ToolCallPiece piece;
                piece.index = index;
                piece.arguments = string_at(delta, "partial_json").value_or("");
                out.calls.push_back(std::move(piece));
            } else if (kind == "thinking_delta") {
                out.reasoning = string_at(delta, "thinking").value_or("");
                if (auto t = thinking_.find(index); t != thinking_.end() && string_at(t->second, "thinking"))
                    t->second["thinking"] = t->second["thinking"].get<std::string>() + out.reasoning;
            } else if (kind == "signature_delta") {
                if (auto t = thinking_.find(index); t != thinking_.end() && string_at(t->second, "signature"))
                    t->second["signature"] = t->second["signature"].get<std::string>() +
                                             string_at(delta, "signature").value_or("");
            }
        } else if (type == "message_start") {
            const json message = ev->value("message", json::object());
            if (auto u = message.find("usage"); u != message.end() && u->is_object()) {
                usage_.input = count_at(*u, "input_tokens");
                usage_.output = count_at(*u, "output_tokens");
                out.usage = usage_;
            }
        } else if (type == "message_delta") {
            const json delta = ev->value("delta", json::object());
            out.finish_reason = string_at(delta, "stop_reason");
            if (auto u = ev->find("usage"); u != ev->end() && u->is_object()) {
                usage_.output = count_at(*u, "output_tokens", usage_.output);
                out.usage = usage_;
            }
        } else if (type == "message_stop") {
            out.done = true;
            final_ = true;
        } else if (type == "error") {
            const json error = ev->value("error", json::object());
            out.fault = "error event " + string_at(error, "type").value_or("");
            out.fault_message = string_at(error, "message").value_or("");
        }
        // "ping", "content_block_stop" and event types to come: nothing.
        return out;
    }

    std::optional<SseError> at_end() const override {
        if (final_)
            return std::nullopt;
        return stream_fault("the stream ended before message_stop");
    }

    json carried() const override {
        if (thinking_.empty())
            return nullptr;
        json blocks = json::array();
        for (const auto& [index, block] : thinking_)
            blocks.push_back(block);
        return blocks;
    }

private:
    static size_t block_index(const json& ev) {
        auto it = ev.find("index");
        if (it != ev.end() && it->is_number_unsigned())
            return it->get<size_t>();
        return 0;
    }

    PathPicker fast_{{"type", "delta.type", "delta.text"}};
    std::map<size_t, json> thinking_; // block index: its thinking block
    TokenUsage usage_;
    bool final_ = false;
};

json user_message(const ConversationEntry& e) {
    if (e.images.empty())
        return {{"role", "user"}, {"content", e.text}};
    json blocks = json::array();
    for (const auto& image : e.images) {
        blocks.push_back(
            {{"type", "image"},
             {"source", {{"type", "base64"}, {"media_type", image.media_type}, {"data", image.base64}}}});
    }
    blocks.push_back({{"type", "text"}, {"text", e.text}});
    return {{"role", "user"}, {"content", std::move(blocks)}};
}

class AnthropicStyle final : public WireStyle {
public:
    WireStyleId id() const override { return WireStyleId::anthropic_messages; }

    StyleRequest request(std::string_view base_url, const std::string& api_key, const Conversation& c,
                         const RequestOptions& options) const override {
        StyleRequest r;
        r.url = api_url(base_url, "/messages", "/v1/messages");
        if (!api_key.empty())
            r.headers.push_back("x-api-key: " + api_key);
        r.headers.push_back(std::string("anthropic-version: ") + kAnthropicVersion);
        json messages = json::array();
        for (const auto& e : c.entries) {
            switch (e.kind) {
            case ConversationEntry::Kind::user:
                messages.push_back(user_message(e));
                break;
            case ConversationEntry::Kind::assistant: {
                if (e.calls.empty() && !e.carried.is_array()) {
                    messages.push_back({{"role", "assistant"}, {"content", e.text}});
                    break;
                }
                json blocks = e.carried.is_array() ? e.carried : json::array();
                if (!e.text.empty())
                    blocks.push_back({{"type", "text"}, {"text", e.text}});
                for (const auto& call : e.calls) {
                    blocks.push_back({{"type", "tool_use"},
                                      {"id", call.id},
                                      {"name", call.name},
                                      {"input", arguments_object(call.arguments)}});
                }
                messages.push_back({{"role", "assistant"}, {"content", std::move(blocks)}});
                break;
            }
            case ConversationEntry::Kind::tool_results: {
                json blocks = json::array();
                for (const auto& result : e.results) {
                    // An empty result goes without content: the service
                    // refuses an empty text.
                    json block = {{"type", "tool_result"}, {"tool_use_id", result.call_id}};
                    if (!result.content.empty())
                        block["content"] = result.content;
                    if (result.is_error)
                        block["is_error"] = true;
                    blocks.push_back(std::move(block));
                }
                messages.push_back({{"role", "user"}, {"content", std::move(blocks)}});
                break;
            }
            }
        }
        json tools = json::array();
        for (const auto& t : tool_decls(c.tools)) {
            tools.push_back(
                {{"name", t.name}, {"description", t.description}, {"input_schema", t.parameters}});
        }
        unsigned max_tokens = kAnswerTokens;
        r.body = {{"model", options.model},
                  {"messages", std::move(messages)},
                  {"tools", std::move(tools)},
                  {"stream", true}};
        if (auto level = effort_level(options.reasoning_effort)) {
            const unsigned budget = thinking_budget(*level);
            r.body["thinking"] = {{"type", "enabled"}, {"budget_tokens", budget}};
            max_tokens += budget;
        }
        r.body["max_tokens"] = max_tokens;
        if (!c.system.empty())
            r.body["system"] = c.system;
        return r;
    }

    std::unique_ptr<StyleReader> reader() const override { return std::make_unique<AnthropicReader>(); }
};

} // namespace

const WireStyle& anthropic_style() {
    static const AnthropicStyle style;
    return style;
}

} // namespace mirel_server::http_sse
