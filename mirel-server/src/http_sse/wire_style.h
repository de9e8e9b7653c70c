#pragma once

// The model APIs' wire styles: how one round of an agent turn is asked for
// (address, headers, body) and how its streamed answer reads, for each style
// a model of the catalogue may speak. The conversation is kept in no style's
// shape (Conversation); each style renders all of it for every round, so a
// tool result goes back in that style's own form.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_sse/payload.h"
#include "http_sse/stream.h"
#include "http_sse/wire_style_id.h"

namespace mirel_server::http_sse {

// "openai-completions", "openai-responses", "anthropic-messages",
// "google-generative-ai", "mistral-conversations"; exact, case-sensitive.
std::optional<WireStyleId> wire_style_from_name(std::string_view name);
std::string_view wire_style_name(WireStyleId style);

struct ImagePart {
    std::string media_type; // "image/png"
    std::string base64;     // the image's bytes, base64
};

// The outcome of one tool call as the model hears it.
struct ToolOutcome {
    std::string call_id;
    std::string name;
    std::string content;
    bool is_error = false; // refused or failed
};

// One entry of a turn's conversation.
struct ConversationEntry {
    enum class Kind { user, assistant, tool_results };
    Kind kind = Kind::user;
    std::string text; // user and assistant text
    std::vector<ImagePart> images;
    std::vector<ToolCallRequest> calls; // the assistant's tool calls
    // What the style's reader kept of the assistant's round for the next
    // request (signed thinking blocks, thought signatures); null for none.
    nlohmann::json carried;
    std::vector<ToolOutcome> results; // tool_results
};

struct Conversation {
    std::string system; // instructions; empty for none
    std::vector<ConversationEntry> entries;
    // The tools as chat-completions declarations ({"type": "function",
    // "function": {name, description, parameters}}); each style restates them.
    nlohmann::json tools = nlohmann::json::array();
};

struct RequestOptions {
    std::string model;
    // The general setting as given ("off", "low", "high", "max", ...);
    // each style maps it to its own knob or leaves it out.
    std::optional<std::string> reasoning_effort;
};

// Reads one round's stream, payload by payload, into chunks. One per round.
class StyleReader {
public:
    virtual ~StyleReader() = default;
    // One data payload. A chunk with `done` is the style's final event; one
    // with a `fault` ends the round as a broken stream.
    virtual ChatChunk read(std::string_view payload) = 0;
    // The body ended here (or on "[DONE]"): why that breaks the round (the
    // final event never came), or nullopt.
    virtual std::optional<SseError> at_end() const { return std::nullopt; }
    // What the next request must carry back of this round (null for none).
    virtual nlohmann::json carried() const { return nullptr; }
};

struct StyleRequest {
    std::string url;
    std::vector<std::string> headers; // "Name: value", the key's among them
    nlohmann::json body;
};

class WireStyle {
public:
    virtual ~WireStyle() = default;
    virtual WireStyleId id() const = 0;
    // The streamed request of the conversation's next round to `base_url`.
    virtual StyleRequest request(std::string_view base_url, const std::string& api_key,
                                 const Conversation& conversation, const RequestOptions& options) const = 0;
    virtual std::unique_ptr<StyleReader> reader() const = 0;
};

// The one instance of each style; immutable, any thread.
const WireStyle& wire_style(WireStyleId id);

// Opens one round's stream under the key rules for `base_url` (no key over
// plain HTTP to another machine, none missing for https). The status of an
// error response decides its class: 401 and 403 auth, 404, 429 and 529
// (overloaded) model unavailable, any other network. The whole exchange
// has `deadline`; a stream that moves no byte for `idle` (when given) fails
// before it, as on a network fault.
std::expected<std::unique_ptr<SseSource>, SseError>
open_round(const StyleRequest& request, std::string_view base_url, const std::string& api_key,
           const CancelFlag& cancel, std::chrono::milliseconds deadline,
           std::chrono::milliseconds idle = std::chrono::milliseconds(0));

// Helpers the styles share.
namespace style_detail {
// `base` trimmed, without trailing "/".
std::string trimmed_base(std::string_view base);
// A fault of a stream: the network class, with `detail` and after it the
// service's own words (secrets scrubbed) when it gave some.
SseError stream_fault(std::string detail, std::string service_message = {});
// The arguments text of a call as a JSON object: {} when it is no object.
nlohmann::json arguments_object(const std::string& arguments);
// The three "name", "description", "parameters" of a chat-completions tool
// declaration.
struct ToolDecl {
    std::string name;
    std::string description;
    nlohmann::json parameters;
};
std::vector<ToolDecl> tool_decls(const nlohmann::json& tools);
// A string member, or nullopt.
std::optional<std::string> string_at(const nlohmann::json& obj, const char* key);
// A token count member (a whole number that is not negative), else
// `fallback`: a count of another type is read as none, never thrown on.
unsigned long long count_at(const nlohmann::json& obj, const char* key, unsigned long long fallback = 0);
// A boolean member, else false.
bool flag_at(const nlohmann::json& obj, const char* key);
// One typed part of a message's content (a list in place of a string):
// "text" onto the chunk's content, "thinking" (a string, or a list of text
// parts) onto its reasoning; parts of other types and shapes add nothing.
void read_content_part(const nlohmann::json& part, ChatChunk& out);
// The general reasoning setting as one of "low", "medium", "high", "max";
// nullopt for "off", none, or a value no style knows.
std::optional<std::string> effort_level(const std::optional<std::string>& effort);
// Reads a payload as a JSON object; nullopt when it is none.
std::optional<nlohmann::json> event_object(std::string_view payload);
// Reads the few members a text event is made of in one pass over the
// payload, without building its document: `wanted` are the dotted paths
// kept ("delta.text", "candidates.0.content.parts.0.text"); a member
// below a `guarded` path that is none of them marks the event as unusual
// (the reader then takes the whole document). A key given twice keeps its
// last value, as the document does.
class PathPicker {
public:
    PathPicker(std::vector<std::string> wanted, std::vector<std::string> guarded = {});
    // False when the payload is no JSON object.
    bool read(std::string_view payload);
    bool unusual() const { return unusual_; }
    // The value at wanted path `i` of the last read, or nullptr.
    const nlohmann::json* at(size_t i) const { return have_[i] ? &values_[i] : nullptr; }
    // Its text when it is a string.
    const std::string* text_at(size_t i) const {
        return have_[i] && values_[i].is_string() ? &values_[i].get_ref<const std::string&>() : nullptr;
    }

    // Reads `payload` and gives the text at wanted path `tags.size()` when
    // the event is usual and the texts at the wanted paths before it are
    // `tags`, in order; nullptr otherwise (the reader then takes the whole
    // document).
    const std::string* tagged_text(std::string_view payload, std::initializer_list<std::string_view> tags) {
        if (!read(payload) || unusual_)
            return nullptr;
        size_t i = 0;
        for (std::string_view tag : tags) {
            const std::string* t = text_at(i++);
            if (!t || *t != tag)
                return nullptr;
        }
        return text_at(i);
    }

    // The scanner's questions about the member at the current path.
    bool container_at_path();
    std::string* slot_at_path();
    bool wants_path();
    void scalar_at_path(nlohmann::json&& v);

private:
    // The wanted path equal to the current one, or npos; marks an unusual
    // member on the way.
    size_t match(bool container);

    std::vector<std::string> wanted_, guarded_;
    std::vector<nlohmann::json> values_;
    std::vector<bool> have_;
    std::string path_;
    bool unusual_ = false;
};

// "data:<media type>;base64,<data>"
std::string data_url(const ImagePart& image);
} // namespace style_detail

} // namespace mirel_server::http_sse
