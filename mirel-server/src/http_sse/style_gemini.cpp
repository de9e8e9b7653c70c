// Google Gemini: "contents" of "user" and "model" turns made of parts
// (text, inlineData, functionCall, functionResponse), the instructions in
// "systemInstruction", the tools as "functionDeclarations"; the model in the
// address (streamGenerateContent as server-sent events) and the key in
// "x-goog-api-key", never in the address. Every event is a whole response
// chunk; the one with a finishReason is the last. A call's thought
// signature goes back on the call it came with.

#include <cctype>
#include <set>

#include "http_sse/wire_style.h"
#include "text/text_util.h"

namespace mirel_server::http_sse {

using nlohmann::json;
using namespace style_detail;

namespace {

// The model id as one path segment: "models/" in front is dropped, and
// every byte outside the unreserved set is percent-encoded.
std::string model_segment(std::string_view model) {
    std::string_view m = text::trim(model);
    if (m.starts_with("models/"))
        m.remove_prefix(7);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : m) {
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

unsigned thinking_budget(const std::string& level) {
    if (level == "low")
        return 1024;
    if (level == "medium")
        return 8192;
    if (level == "high")
        return 16384;
    return 24576;
}

class GeminiReader final : public StyleReader {
public:
    ChatChunk read(std::string_view payload) override {
        ChatChunk out;
        // Most chunks are one text part: those are read in one pass.
        if (fast_.read(payload) && !fast_.unusual()) {
            const std::string* text = fast_.text_at(0);
            const json* thought = fast_.at(1);
            if (text && (!thought || thought->is_boolean())) {
                if (thought && thought->get<bool>())
                    out.reasoning = *text;
                else
                    out.content = *text;
                const json* in = fast_.at(4);
                const json* outTokens = fast_.at(5);
                if ((in && in->is_number_unsigned()) || (outTokens && outTokens->is_number_unsigned())) {
                    out.usage = TokenUsage{in && in->is_number_unsigned() ? in->get<unsigned long long>() : 0,
                                           outTokens && outTokens->is_number_unsigned()
                                               ? outTokens->get<unsigned long long>()
                                               : 0};
                }
                return out;
            }
        }
        auto ev = event_object(payload);
        if (!ev) {
            out.fault = "an event that is not a JSON object";
            return out;
        }
        if (auto e = ev->find("error"); e != ev->end()) {
            const json error = e->is_object() ? *e : json::object();
            out.fault = "error event " + string_at(error, "status").value_or("");
            out.fault_message = string_at(error, "message").value_or("");
            return out;
        }
        if (auto u = ev->find("usageMetadata"); u != ev->end() && u->is_object()) {
            out.usage = TokenUsage{count_at(*u, "promptTokenCount"), count_at(*u, "candidatesTokenCount")};
        }
        auto candidates = ev->find("candidates");
        if (candidates == ev->end() || !candidates->is_array() || candidates->empty()) {
            const json feedback = ev->value("promptFeedback", json::object());
            if (auto reason = string_at(feedback, "blockReason")) {
                out.fault = "prompt blocked: " + *reason;
            }
            return out;
        }
        const json& candidate = (*candidates)[0];
        const json content =
            candidate.is_object() ? candidate.value("content", json::object()) : json::object();
        const json parts = content.is_object() ? content.value("parts", json::array()) : json::array();
        if (parts.is_array()) {
            for (const auto& part : parts) {
                if (!part.is_object())
                    continue;
                if (auto text = string_at(part, "text")) {
                    if (flag_at(part, "thought"))
                        out.reasoning += *text;
                    else
                        out.content += *text;
                }
                auto fc = part.find("functionCall");
                if (fc == part.end() || !fc->is_object())
                    continue;
                ToolCallPiece piece;
                piece.index = calls_++;
                piece.position = out.calls.size();
                piece.id = string_at(*fc, "id");
                piece.name = string_at(*fc, "name");
                auto args = fc->find("args");
                piece.arguments = args != fc->end() && args->is_object() ? args->dump() : "{}";
                json kept = {{"id", piece.id ? json(*piece.id) : json(nullptr)},
                             {"thoughtSignature", part.value("thoughtSignature", json(nullptr))}};
                kept_.push_back(std::move(kept));
                out.calls.push_back(std::move(piece));
            }
        }
        if (auto reason = string_at(candidate, "finishReason")) {
            out.finish_reason = *reason;
            out.done = true;
            final_ = true;
        }
        return out;
    }

    std::optional<SseError> at_end() const override {
        if (final_)
            return std::nullopt;
        return stream_fault("the stream ended before a finishReason");
    }

    // Per call, in order: the id the service gave it (or null) and its
    // thought signature (or null).
    json carried() const override { return kept_.empty() ? json(nullptr) : json(kept_); }

private:
    // The one text part of a chunk, what a chunk may carry beside it
    // without being unusual, and its usage.
    PathPicker fast_{{"candidates.0.content.parts.0.text", "candidates.0.content.parts.0.thought",
                      "candidates.0.content.role", "candidates.0.index", "usageMetadata.promptTokenCount",
                      "usageMetadata.candidatesTokenCount"},
                     {"candidates", "error", "promptFeedback"}};
    size_t calls_ = 0;
    std::vector<json> kept_;
    bool final_ = false;
};

class GeminiStyle final : public WireStyle {
public:
    WireStyleId id() const override { return WireStyleId::google_generative_ai; }

    StyleRequest request(std::string_view base_url, const std::string& api_key, const Conversation& c,
                         const RequestOptions& options) const override {
        StyleRequest r;
        r.url = trimmed_base(base_url) + "/models/" + model_segment(options.model) +
                ":streamGenerateContent?alt=sse";
        if (!api_key.empty())
            r.headers.push_back("x-goog-api-key: " + api_key);
        json contents = json::array();
        std::set<std::string> service_ids;
        for (const auto& e : c.entries) {
            switch (e.kind) {
            case ConversationEntry::Kind::user: {
                json parts = json::array();
                parts.push_back({{"text", e.text}});
                for (const auto& image : e.images)
                    parts.push_back(
                        {{"inlineData", {{"mimeType", image.media_type}, {"data", image.base64}}}});
                contents.push_back({{"role", "user"}, {"parts", std::move(parts)}});
                break;
            }
            case ConversationEntry::Kind::assistant: {
                json parts = json::array();
                if (!e.text.empty() || e.calls.empty())
                    parts.push_back({{"text", e.text}});
                for (size_t i = 0; i < e.calls.size(); ++i) {
                    const auto& call = e.calls[i];
                    const json kept = e.carried.is_array() && i < e.carried.size() ? e.carried[i] : json();
                    json fc = {{"name", call.name}, {"args", arguments_object(call.arguments)}};
                    if (kept.is_object() && kept.value("id", json()).is_string()) {
                        fc["id"] = kept["id"];
                        service_ids.insert(kept["id"].get<std::string>());
                    }
                    json part = {{"functionCall", std::move(fc)}};
                    if (kept.is_object() && kept.value("thoughtSignature", json()).is_string())
                        part["thoughtSignature"] = kept["thoughtSignature"];
                    parts.push_back(std::move(part));
                }
                contents.push_back({{"role", "model"}, {"parts", std::move(parts)}});
                break;
            }
            case ConversationEntry::Kind::tool_results: {
                json parts = json::array();
                for (const auto& result : e.results) {
                    json response = {{result.is_error ? "error" : "result", result.content}};
                    json fr = {{"name", result.name}, {"response", std::move(response)}};
                    // The service's own call ids are echoed; the engine's stand-ins are not.
                    if (service_ids.count(result.call_id))
                        fr["id"] = result.call_id;
                    parts.push_back({{"functionResponse", std::move(fr)}});
                }
                contents.push_back({{"role", "user"}, {"parts", std::move(parts)}});
                break;
            }
            }
        }
        json declarations = json::array();
        for (const auto& t : tool_decls(c.tools)) {
            declarations.push_back(
                {{"name", t.name}, {"description", t.description}, {"parameters", t.parameters}});
        }
        r.body = {{"contents", std::move(contents)},
                  {"tools", json::array({{{"functionDeclarations", std::move(declarations)}}})}};
        if (!c.system.empty())
            r.body["systemInstruction"] = {{"parts", json::array({{{"text", c.system}}})}};
        if (auto level = effort_level(options.reasoning_effort)) {
            r.body["generationConfig"] = {
                {"thinkingConfig", {{"thinkingBudget", thinking_budget(*level)}, {"includeThoughts", true}}}};
        }
        return r;
    }

    std::unique_ptr<StyleReader> reader() const override { return std::make_unique<GeminiReader>(); }
};

} // namespace

const WireStyle& gemini_style() {
    static const GeminiStyle style;
    return style;
}

} // namespace mirel_server::http_sse
