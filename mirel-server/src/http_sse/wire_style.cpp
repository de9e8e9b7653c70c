#include "http_sse/wire_style.h"

#include <algorithm>

#include "http_sse/bounds.h"
#include "http_sse/endpoint.h"
#include "text/json_read.h"
#include "text/json_scan.h"
#include "text/text_util.h"

namespace mirel_server::http_sse {

using nlohmann::json;

namespace style_detail {

std::string trimmed_base(std::string_view base) {
    std::string b(text::trim(base));
    while (!b.empty() && b.back() == '/')
        b.pop_back();
    return b;
}

SseError stream_fault(std::string detail, std::string service_message) {
    SseError e;
    e.kind = SseErrorClass::Network;
    e.detail = std::move(detail);
    if (!service_message.empty())
        e.detail += ": " + scrub_secrets(std::move(service_message));
    return e;
}

json arguments_object(const std::string& arguments) {
    json v = json::parse(arguments, nullptr, false);
    if (v.is_discarded() || !v.is_object())
        return json::object();
    return v;
}

std::vector<ToolDecl> tool_decls(const json& tools) {
    std::vector<ToolDecl> out;
    if (!tools.is_array())
        return out;
    for (const auto& t : tools) {
        auto fn = t.find("function");
        if (fn == t.end() || !fn->is_object())
            continue;
        out.push_back(
            {fn->value("name", ""), fn->value("description", ""), fn->value("parameters", json::object())});
    }
    return out;
}

std::optional<std::string> string_at(const json& obj, const char* key) {
    if (!obj.is_object())
        return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

unsigned long long count_at(const json& obj, const char* key, unsigned long long fallback) {
    if (!obj.is_object())
        return fallback;
    auto it = obj.find(key);
    if (it == obj.end())
        return fallback;
    return json_read::as_u64(*it).value_or(fallback);
}

bool flag_at(const json& obj, const char* key) {
    if (!obj.is_object())
        return false;
    auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

void read_content_part(const json& part, ChatChunk& out) {
    const std::string type = string_at(part, "type").value_or("");
    if (type == "text") {
        out.content += string_at(part, "text").value_or("");
    } else if (type == "thinking" && part.is_object()) {
        auto thinking = part.find("thinking");
        if (thinking == part.end())
            return;
        if (thinking->is_string()) {
            out.reasoning += thinking->get<std::string>();
        } else if (thinking->is_array()) {
            for (const auto& t : *thinking)
                out.reasoning += string_at(t, "text").value_or("");
        }
    }
}

std::optional<std::string> effort_level(const std::optional<std::string>& effort) {
    if (!effort)
        return std::nullopt;
    const std::string e = text::ascii_lower(text::trim(*effort));
    if (e == "low" || e == "minimal")
        return "low";
    if (e == "medium" || e == "high")
        return e;
    if (e == "max" || e == "xhigh")
        return "max";
    return std::nullopt;
}

std::optional<json> event_object(std::string_view payload) {
    json v = json::parse(payload.begin(), payload.end(), nullptr, false);
    if (v.is_discarded() || !v.is_object())
        return std::nullopt;
    return v;
}

PathPicker::PathPicker(std::vector<std::string> wanted, std::vector<std::string> guarded)
    : wanted_(std::move(wanted)), guarded_(std::move(guarded)), values_(wanted_.size()),
      have_(wanted_.size(), false) {}

namespace {

// A strict reader of one JSON text for PathPicker: the grammar of RFC 8259
// (the payload is known to be UTF-8), the wanted members' values kept, the
// rest only checked. It gives up (false) on anything it does not read,
// and the document reading then decides.
class PickScanner {
public:
    PickScanner(std::string_view text, PathPicker& picker, std::string& path)
        : in_(text), picker_(picker), path_(path) {}

    bool whole_object() {
        in_.skip_space();
        if (in_.at_end() || in_.peek() != '{')
            return false;
        if (!object(0))
            return false;
        in_.skip_space();
        return in_.at_end();
    }

private:
    static constexpr int kMaxDepth = 32;

    bool string(std::string* out) { return in_.string<json_scan::Utf8::known_valid>(out); }

    // One value whose path is path_.
    bool value(int depth) {
        if (in_.at_end())
            return false;
        switch (in_.peek()) {
        case '{':
            if (picker_.container_at_path())
                return false;
            return object(depth + 1);
        case '[':
            if (picker_.container_at_path())
                return false;
            return array(depth + 1);
        case '"': {
            std::string* slot = picker_.slot_at_path();
            return string(slot);
        }
        case 't':
        case 'f':
        case 'n': {
            json v;
            if (in_.literal("true"))
                v = true;
            else if (in_.literal("false"))
                v = false;
            else if (in_.literal("null"))
                v = nullptr;
            else
                return false;
            picker_.scalar_at_path(std::move(v));
            return true;
        }
        default: {
            std::string_view token;
            if (!in_.number(token))
                return false;
            if (picker_.wants_path()) {
                json v = json::parse(token, nullptr, false);
                if (v.is_discarded())
                    return false;
                picker_.scalar_at_path(std::move(v));
            }
            return true;
        }
        }
    }

    bool object(int depth) {
        if (depth > kMaxDepth)
            return false;
        const size_t base = path_.size();
        in_.take('{');
        in_.skip_space();
        if (in_.take('}'))
            return true;
        for (;;) {
            in_.skip_space();
            if (in_.at_end() || in_.peek() != '"')
                return false;
            path_.resize(base);
            if (depth > 0)
                path_ += '.';
            if (!string(&path_))
                return false;
            in_.skip_space();
            if (!in_.take(':'))
                return false;
            in_.skip_space();
            if (!value(depth))
                return false;
            in_.skip_space();
            if (in_.take(','))
                continue;
            if (!in_.take('}'))
                return false;
            path_.resize(base);
            return true;
        }
    }

    bool array(int depth) {
        if (depth > kMaxDepth)
            return false;
        const size_t base = path_.size();
        in_.take('[');
        in_.skip_space();
        if (in_.take(']'))
            return true;
        for (size_t index = 0;; ++index) {
            in_.skip_space();
            path_.resize(base);
            path_ += '.';
            path_ += std::to_string(index);
            if (!value(depth))
                return false;
            in_.skip_space();
            if (in_.take(','))
                continue;
            if (!in_.take(']'))
                return false;
            path_.resize(base);
            return true;
        }
    }

    json_scan::Cursor in_;
    PathPicker& picker_;
    std::string& path_;
};

} // namespace

bool PathPicker::read(std::string_view payload) {
    std::fill(have_.begin(), have_.end(), false);
    path_.clear();
    unusual_ = false;
    PickScanner scan(payload, *this, path_);
    return scan.whole_object();
}

size_t PathPicker::match(bool container) {
    for (size_t i = 0; i < wanted_.size(); ++i) {
        const std::string& w = wanted_[i];
        if (w == path_)
            return i;
        if (container && w.size() > path_.size() && w.starts_with(path_) && w[path_.size()] == '.')
            return std::string::npos; // on the way to a wanted member
    }
    for (const auto& g : guarded_) {
        if (path_.size() > g.size() && path_.starts_with(g) && path_[g.size()] == '.')
            unusual_ = true;
    }
    return std::string::npos;
}

bool PathPicker::container_at_path() {
    // A wanted member that is no scalar: the document decides.
    return match(true) != std::string::npos;
}

std::string* PathPicker::slot_at_path() {
    size_t i = match(false);
    if (i == std::string::npos)
        return nullptr;
    have_[i] = true;
    values_[i] = std::string();
    return &values_[i].get_ref<std::string&>();
}

bool PathPicker::wants_path() {
    return match(false) != std::string::npos;
}

void PathPicker::scalar_at_path(json&& v) {
    size_t i = match(false);
    if (i == std::string::npos)
        return;
    have_[i] = true;
    values_[i] = std::move(v);
}

std::string data_url(const ImagePart& image) {
    return "data:" + image.media_type + ";base64," + image.base64;
}

} // namespace style_detail

namespace {

using style_detail::data_url;

// Chat completions: "messages" with the tool calls on the assistant's
// message and one "tool" message per result; the "[DONE]" marker ends the
// stream, and a body of chunks that ends without it counts as ended (one
// without a single chunk as broken). A service that fails after the stream
// began says so in a chunk of its own with an "error" object (vLLM:
// "object": "error" and a "message"). Content may come as a list of typed
// chunks instead of a string. A refusal
// streams in the delta's "refusal" in place of its content, and is what the
// user is to read. The reasoning text some services stream
// ("reasoning_content") goes back on the assistant's message with its tool
// calls: services that think before calling refuse the next round without
// it.
class CompletionsReader final : public StyleReader {
public:
    ChatChunk read(std::string_view payload) override {
        read_any_ = true;
        ChatChunk chunk = parse_chat_chunk(payload);
        // Text and calls come in chunks of their own; only a chunk without
        // them may be an error or a refusal.
        if (chunk.content.empty() && chunk.calls.empty() && chunk.reasoning.empty() && !chunk.done)
            read_rare(payload, chunk);
        if (reasoning_.size() + chunk.reasoning.size() <= bounds::kMaxReplyBytes)
            reasoning_ += chunk.reasoning;
        return chunk;
    }

    // A body without a single chunk is no answer (an error or a reply in
    // another form stood in its place), however it ended.
    std::optional<SseError> at_end() const override {
        if (read_any_)
            return std::nullopt;
        return style_detail::stream_fault("the stream carried no chunk");
    }

    nlohmann::json carried() const override {
        return reasoning_.empty() ? nlohmann::json(nullptr) : nlohmann::json(reasoning_);
    }

private:
    static void read_rare(std::string_view payload, ChatChunk& chunk) {
        auto ev = style_detail::event_object(payload);
        if (!ev)
            return;
        if (auto choices = ev->find("choices");
            choices != ev->end() && choices->is_array() && !choices->empty() && (*choices)[0].is_object()) {
            const nlohmann::json delta = (*choices)[0].value("delta", nlohmann::json::object());
            chunk.content = style_detail::string_at(delta, "refusal").value_or("");
            // Some services stream the content as a list of typed chunks
            // (text, and thinking made of text chunks) instead of a string.
            auto content = delta.is_object() ? delta.find("content") : delta.end();
            if (delta.is_object() && content != delta.end() && content->is_array()) {
                for (const auto& part : *content)
                    style_detail::read_content_part(part, chunk);
            }
        }
        read_event_fault(*ev, chunk);
    }

    std::string reasoning_; // this round's, within the reply's bound
    bool read_any_ = false;
};

json completions_user(const ConversationEntry& e) {
    if (e.images.empty())
        return {{"role", "user"}, {"content", e.text}};
    json parts = json::array();
    parts.push_back({{"type", "text"}, {"text", e.text}});
    for (const auto& image : e.images)
        parts.push_back({{"type", "image_url"}, {"image_url", {{"url", data_url(image)}}}});
    return {{"role", "user"}, {"content", std::move(parts)}};
}

class CompletionsStyle final : public WireStyle {
public:
    WireStyleId id() const override { return WireStyleId::openai_completions; }

    StyleRequest request(std::string_view base_url, const std::string& api_key, const Conversation& c,
                         const RequestOptions& options) const override {
        StyleRequest r;
        r.url = api_url(base_url, "/chat/completions", "/chat/completions");
        if (!api_key.empty())
            r.headers.push_back("Authorization: Bearer " + api_key);
        json messages = json::array();
        if (!c.system.empty())
            messages.push_back({{"role", "system"}, {"content", c.system}});
        for (const auto& e : c.entries) {
            switch (e.kind) {
            case ConversationEntry::Kind::user:
                messages.push_back(completions_user(e));
                break;
            case ConversationEntry::Kind::assistant: {
                if (e.calls.empty()) {
                    messages.push_back({{"role", "assistant"}, {"content", e.text}});
                    break;
                }
                json calls = json::array();
                for (const auto& call : e.calls) {
                    calls.push_back({{"id", call.id},
                                     {"type", "function"},
                                     {"function", {{"name", call.name}, {"arguments", call.arguments}}}});
                }
                json said = {{"role", "assistant"},
                             {"content", e.text.empty() ? json(nullptr) : json(e.text)},
                             {"tool_calls", std::move(calls)}};
                if (e.carried.is_string())
                    said["reasoning_content"] = e.carried;
                messages.push_back(std::move(said));
                break;
            }
            case ConversationEntry::Kind::tool_results:
                for (const auto& result : e.results) {
                    messages.push_back(
                        {{"role", "tool"}, {"tool_call_id", result.call_id}, {"content", result.content}});
                }
                break;
            }
        }
        r.body = {{"messages", std::move(messages)},
                  {"model", options.model},
                  {"stream", true},
                  {"tools", c.tools}};
        if (options.reasoning_effort && !text::is_blank(*options.reasoning_effort))
            r.body["reasoning_effort"] = std::string(text::trim(*options.reasoning_effort));
        return r;
    }

    std::unique_ptr<StyleReader> reader() const override { return std::make_unique<CompletionsReader>(); }
};

} // namespace

// The other styles, each in its own file.
const WireStyle& responses_style();
const WireStyle& anthropic_style();
const WireStyle& gemini_style();
const WireStyle& mistral_style();

std::optional<WireStyleId> wire_style_from_name(std::string_view name) {
    for (auto id :
         {WireStyleId::openai_completions, WireStyleId::openai_responses, WireStyleId::anthropic_messages,
          WireStyleId::google_generative_ai, WireStyleId::mistral_conversations}) {
        if (wire_style_name(id) == name)
            return id;
    }
    return std::nullopt;
}

std::string_view wire_style_name(WireStyleId style) {
    switch (style) {
    case WireStyleId::openai_completions:
        return "openai-completions";
    case WireStyleId::openai_responses:
        return "openai-responses";
    case WireStyleId::anthropic_messages:
        return "anthropic-messages";
    case WireStyleId::google_generative_ai:
        return "google-generative-ai";
    case WireStyleId::mistral_conversations:
        return "mistral-conversations";
    }
    return "openai-completions";
}

const WireStyle& wire_style(WireStyleId id) {
    static const CompletionsStyle completions;
    switch (id) {
    case WireStyleId::openai_completions:
        return completions;
    case WireStyleId::openai_responses:
        return responses_style();
    case WireStyleId::anthropic_messages:
        return anthropic_style();
    case WireStyleId::google_generative_ai:
        return gemini_style();
    case WireStyleId::mistral_conversations:
        return mistral_style();
    }
    return completions;
}

} // namespace mirel_server::http_sse
