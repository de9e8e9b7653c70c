// Mistral Conversations: every round starts a conversation the service does
// not keep ("store": false) whose "inputs" are the whole exchange as entries
// (message.input, message.output, function.call, function.result), tools as
// in chat completions; the stream is typed events that ends with
// conversation.response.done.

#include <map>

#include "http_sse/endpoint.h"
#include "http_sse/wire_style.h"
#include "text/text_util.h"

namespace mirel_server::http_sse {

using nlohmann::json;
using namespace style_detail;

namespace {

class MistralReader final : public StyleReader {
public:
    ChatChunk read(std::string_view payload) override {
        ChatChunk out;
        // Most events are text deltas: those are read in one pass.
        if (const std::string* content = fast_.tagged_text(payload, {"message.output.delta"})) {
            out.content = *content;
            return out;
        }
        auto ev = event_object(payload);
        if (!ev) {
            out.fault = "an event that is not a JSON object";
            return out;
        }
        const std::string type = string_at(*ev, "type").value_or("");
        if (type == "message.output.delta") {
            auto content = ev->find("content");
            if (content == ev->end())
                return out;
            if (content->is_string()) {
                out.content = content->get<std::string>();
            } else if (content->is_object()) {
                read_content_part(*content, out);
            } else if (content->is_array()) {
                for (const auto& chunk : *content)
                    read_content_part(chunk, out);
            }
        } else if (type == "function.call.delta") {
            ToolCallPiece piece;
            auto id = string_at(*ev, "tool_call_id");
            auto index = ev->find("output_index");
            if (index != ev->end() && index->is_number_unsigned()) {
                piece.index = index->get<size_t>();
            } else {
                // Without its place, a call is known by its id.
                auto [it, fresh] = by_id_.try_emplace(id.value_or(""), by_id_.size());
                piece.index = it->second;
            }
            piece.id = id;
            piece.name = string_at(*ev, "name");
            piece.arguments = string_at(*ev, "arguments").value_or("");
            out.calls.push_back(std::move(piece));
        } else if (type == "conversation.response.done") {
            out.done = true;
            final_ = true;
            out.finish_reason = "done";
            if (auto u = ev->find("usage"); u != ev->end() && u->is_object()) {
                out.usage = TokenUsage{count_at(*u, "prompt_tokens"), count_at(*u, "completion_tokens")};
            }
        } else if (type == "conversation.response.error") {
            out.fault = "conversation.response.error";
            if (auto code = ev->find("code"); code != ev->end() && !code->is_null())
                *out.fault += " " + (code->is_string() ? code->get<std::string>() : code->dump());
            out.fault_message = string_at(*ev, "message").value_or("");
        }
        // conversation.response.started, tool.execution.*, agent.handoff.*
        // and event types to come: nothing.
        return out;
    }

    std::optional<SseError> at_end() const override {
        if (final_)
            return std::nullopt;
        return stream_fault("the stream ended before conversation.response.done");
    }

private:
    PathPicker fast_{{"type", "content"}};
    std::map<std::string, size_t> by_id_;
    bool final_ = false;
};

json user_entry(const ConversationEntry& e) {
    if (e.images.empty())
        return {{"type", "message.input"}, {"role", "user"}, {"content", e.text}};
    json chunks = json::array();
    chunks.push_back({{"type", "text"}, {"text", e.text}});
    for (const auto& image : e.images)
        chunks.push_back({{"type", "image_url"}, {"image_url", data_url(image)}});
    return {{"type", "message.input"}, {"role", "user"}, {"content", std::move(chunks)}};
}

class MistralStyle final : public WireStyle {
public:
    WireStyleId id() const override { return WireStyleId::mistral_conversations; }

    StyleRequest request(std::string_view base_url, const std::string& api_key, const Conversation& c,
                         const RequestOptions& options) const override {
        StyleRequest r;
        r.url = api_url(base_url, "/conversations", "/v1/conversations");
        if (!api_key.empty())
            r.headers.push_back("Authorization: Bearer " + api_key);
        json inputs = json::array();
        for (const auto& e : c.entries) {
            switch (e.kind) {
            case ConversationEntry::Kind::user:
                inputs.push_back(user_entry(e));
                break;
            case ConversationEntry::Kind::assistant:
                if (!e.text.empty() || e.calls.empty())
                    inputs.push_back(
                        {{"type", "message.output"}, {"role", "assistant"}, {"content", e.text}});
                for (const auto& call : e.calls) {
                    inputs.push_back({{"type", "function.call"},
                                      {"tool_call_id", call.id},
                                      {"name", call.name},
                                      {"arguments", call.arguments}});
                }
                break;
            case ConversationEntry::Kind::tool_results:
                for (const auto& result : e.results) {
                    inputs.push_back({{"type", "function.result"},
                                      {"tool_call_id", result.call_id},
                                      {"result", result.content}});
                }
                break;
            }
        }
        r.body = {{"model", options.model},
                  {"inputs", std::move(inputs)},
                  {"tools", c.tools},
                  {"stream", true},
                  {"store", false}};
        if (!c.system.empty())
            r.body["instructions"] = c.system;
        return r;
    }

    std::unique_ptr<StyleReader> reader() const override { return std::make_unique<MistralReader>(); }
};

} // namespace

const WireStyle& mistral_style() {
    static const MistralStyle style;
    return style;
}

} // namespace mirel_server::http_sse
