// OpenAI Responses: "input" items (messages, function_call and
// function_call_output items), tools declared flat, nothing stored by the
// service; a stream of typed events that ends with response.completed (or
// response.incomplete), never with "[DONE]".

#include <map>

#include "http_sse/endpoint.h"
#include "http_sse/wire_style.h"
#include "text/text_util.h"

namespace mirel_server::http_sse {

using nlohmann::json;
using namespace style_detail;

namespace {

class ResponsesReader final : public StyleReader {
public:
    ChatChunk read(std::string_view payload) override {
        ChatChunk out;
        // Most events are text deltas: those are read in one pass.
        if (const std::string* delta = fast_.tagged_text(payload, {"response.output_text.delta"})) {
            out.content = *delta;
            return out;
        }
        auto ev = event_object(payload);
        if (!ev) {
            out.fault = "an event that is not a JSON object";
            return out;
        }
        const std::string type = string_at(*ev, "type").value_or("");
        // A refusal streams in place of the answer's text, and is what the
        // user is to read.
        if (type == "response.output_text.delta" || type == "response.refusal.delta") {
            out.content = string_at(*ev, "delta").value_or("");
        } else if (type == "response.reasoning_summary_text.delta" ||
                   type == "response.reasoning_text.delta") {
            out.reasoning = string_at(*ev, "delta").value_or("");
        } else if (type == "response.output_item.added" || type == "response.output_item.done") {
            const json item = ev->value("item", json::object());
            if (string_at(item, "type").value_or("") != "function_call")
                return out;
            const size_t index = output_index(*ev);
            auto& seen = calls_[index];
            ToolCallPiece piece;
            piece.index = index;
            piece.id = string_at(item, "call_id");
            piece.name = string_at(item, "name");
            // The finished item repeats the whole arguments: they count only
            // when no piece of them came before.
            if (!seen) {
                piece.arguments = string_at(item, "arguments").value_or("");
                seen = !piece.arguments.empty();
            }
            out.calls.push_back(std::move(piece));
        } else if (type == "response.function_call_arguments.delta") {
            const size_t index = output_index(*ev);
            ToolCallPiece piece;
            piece.index = index;
            piece.arguments = string_at(*ev, "delta").value_or("");
            calls_[index] = calls_[index] || !piece.arguments.empty();
            out.calls.push_back(std::move(piece));
        } else if (type == "response.completed" || type == "response.incomplete") {
            const json response = ev->value("response", json::object());
            out.done = true;
            final_ = true;
            if (type == "response.incomplete") {
                const json details = response.value("incomplete_details", json::object());
                out.finish_reason = string_at(details, "reason").value_or("incomplete");
            } else {
                out.finish_reason = string_at(response, "status").value_or("completed");
            }
            if (auto u = response.find("usage"); u != response.end() && u->is_object()) {
                out.usage = TokenUsage{count_at(*u, "input_tokens"), count_at(*u, "output_tokens")};
            }
        } else if (type == "response.failed") {
            const json response = ev->value("response", json::object());
            const json error = response.value("error", json::object());
            out.fault = "response.failed " + string_at(error, "code").value_or("");
            out.fault_message = string_at(error, "message").value_or("");
        } else if (type == "error") {
            out.fault = "error event " + string_at(*ev, "code").value_or("");
            out.fault_message = string_at(*ev, "message").value_or("");
        }
        return out;
    }

    std::optional<SseError> at_end() const override {
        if (final_)
            return std::nullopt;
        return stream_fault("the stream ended before response.completed");
    }

private:
    static size_t output_index(const json& ev) {
        auto it = ev.find("output_index");
        if (it != ev.end() && it->is_number_unsigned())
            return it->get<size_t>();
        return 0;
    }

    PathPicker fast_{{"type", "delta"}};
    std::map<size_t, bool> calls_; // output index: arguments have come
    bool final_ = false;
};

json user_item(const ConversationEntry& e) {
    if (e.images.empty())
        return {{"role", "user"}, {"content", e.text}};
    json parts = json::array();
    parts.push_back({{"type", "input_text"}, {"text", e.text}});
    for (const auto& image : e.images)
        parts.push_back({{"type", "input_image"}, {"image_url", data_url(image)}});
    return {{"role", "user"}, {"content", std::move(parts)}};
}

class ResponsesStyle final : public WireStyle {
public:
    WireStyleId id() const override { return WireStyleId::openai_responses; }

    StyleRequest request(std::string_view base_url, const std::string& api_key, const Conversation& c,
                         const RequestOptions& options) const override {
        StyleRequest r;
        r.url = api_url(base_url, "/responses", "/responses");
        if (!api_key.empty())
            r.headers.push_back("Authorization: Bearer " + api_key);
        json input = json::array();
        for (const auto& e : c.entries) {
            switch (e.kind) {
            case ConversationEntry::Kind::user:
                input.push_back(user_item(e));
                break;
            case ConversationEntry::Kind::assistant:
                if (!e.text.empty() || e.calls.empty())
                    input.push_back({{"role", "assistant"}, {"content", e.text}});
                for (const auto& call : e.calls) {
                    input.push_back({{"type", "function_call"},
                                     {"call_id", call.id},
                                     {"name", call.name},
                                     {"arguments", call.arguments}});
                }
                break;
            case ConversationEntry::Kind::tool_results:
                for (const auto& result : e.results) {
                    input.push_back({{"type", "function_call_output"},
                                     {"call_id", result.call_id},
                                     {"output", result.content}});
                }
                break;
            }
        }
        json tools = json::array();
        for (const auto& t : tool_decls(c.tools)) {
            tools.push_back({{"type", "function"},
                             {"name", t.name},
                             {"description", t.description},
                             {"parameters", t.parameters}});
        }
        r.body = {{"model", options.model},
                  {"input", std::move(input)},
                  {"tools", std::move(tools)},
                  {"stream", true},
                  {"store", false}};
        if (!c.system.empty())
            r.body["instructions"] = c.system;
        if (auto level = effort_level(options.reasoning_effort))
            r.body["reasoning"] = {{"effort", *level == "max" ? std::string("high") : *level}};
        return r;
    }

    std::unique_ptr<StyleReader> reader() const override { return std::make_unique<ResponsesReader>(); }
};

} // namespace

const WireStyle& responses_style() {
    static const ResponsesStyle style;
    return style;
}

} // namespace mirel_server::http_sse
