#include "http_sse/payload.h"

#include "http_sse/bounds.h"
#include <algorithm>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/json_read.h"
#include "text/text_util.h"

namespace mirel_server::http_sse {

using nlohmann::json;

namespace {

std::optional<std::string> string_member(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The reading of a payload on its document: the reference for the fast path.
ChatChunk parse_chunk_dom(std::string_view p) {
    ChatChunk out;
    json v = json::parse(p.begin(), p.end(), nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded() || !v.is_object())
        return out;
    auto choices = v.find("choices");
    if (choices == v.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
        return out;
    const json& choice = (*choices)[0];
    auto delta = choice.find("delta");
    if (delta == choice.end() || !delta->is_object())
        return out;
    out.content = string_member(*delta, "content").value_or("");
    out.reasoning = string_member(*delta, "reasoning_content").value_or("");
    auto calls = delta->find("tool_calls");
    if (calls == delta->end() || !calls->is_array())
        return out;
    for (size_t i = 0; i < calls->size(); ++i) {
        const json& c = (*calls)[i];
        if (!c.is_object())
            continue;
        ToolCallPiece piece;
        piece.position = i;
        auto index = c.find("index");
        piece.index = index != c.end() ? json_read::as_u64(*index).value_or(i) : i;
        piece.id = string_member(c, "id");
        if (auto fn = c.find("function"); fn != c.end() && fn->is_object()) {
            piece.name = string_member(*fn, "name");
            piece.arguments = string_member(*fn, "arguments").value_or("");
        }
        out.calls.push_back(std::move(piece));
    }
    return out;
}

// The same reading in one pass over the text without building a document:
// a model reply is thousands of these payloads. It only notes the members
// the reading looks at; where one of those appears twice in its object (the
// document keeps the last) it gives up and the document reading decides.
class ChunkSax {
public:
    using string_t = json::string_t;
    enum class Role : uint8_t { other, root, choices, choice0, delta, calls, call, function };
    enum class Type : uint8_t { none, string, object, array, other };

    struct Call {
        size_t position = 0;
        std::optional<json> index;
        Type id = Type::none;
        std::string id_text;
        Type function = Type::none;
        Type name = Type::none;
        std::string name_text;
        Type arguments = Type::none;
        std::string arguments_text;
    };

    bool ambiguous = false;
    bool root_object = false;
    Type choices = Type::none;
    size_t choices_count = 0;
    Type choice0 = Type::none;
    Type delta = Type::none;
    Type content = Type::none;
    std::string content_text;
    Type reasoning = Type::none;
    std::string reasoning_text;
    Type calls_type = Type::none;
    std::vector<Call> calls; // the object elements of "tool_calls"

    bool null() { return scalar(Type::other, nullptr, json(nullptr)); }
    bool boolean(bool b) { return scalar(Type::other, nullptr, json(b)); }
    bool number_integer(json::number_integer_t v) { return scalar(Type::other, nullptr, json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar(Type::other, nullptr, json(v)); }
    bool number_float(json::number_float_t v, const string_t&) {
        return scalar(Type::other, nullptr, json(v));
    }
    bool string(string_t& v) { return scalar(Type::string, &v, json()); }
    bool binary(json::binary_t&) { return scalar(Type::other, nullptr, json()); }
    bool start_object(std::size_t) { return open(Type::object); }
    bool start_array(std::size_t) { return open(Type::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& k) {
        Frame& f = stack_.back();
        f.key = Key::other;
        switch (f.role) {
        case Role::root:
            f.key = pick(k, "choices", Key::choices, f);
            break;
        case Role::choice0:
            f.key = pick(k, "delta", Key::delta, f);
            break;
        case Role::delta:
            f.key = pick(k, "content", Key::content, f);
            if (f.key == Key::other)
                f.key = pick(k, "tool_calls", Key::tool_calls, f);
            if (f.key == Key::other)
                f.key = pick(k, "reasoning_content", Key::reasoning, f);
            break;
        case Role::call:
            f.key = pick(k, "id", Key::id, f);
            if (f.key == Key::other)
                f.key = pick(k, "function", Key::function, f);
            if (f.key == Key::other)
                f.key = pick(k, "index", Key::index, f);
            break;
        case Role::function:
            f.key = pick(k, "name", Key::name, f);
            if (f.key == Key::other)
                f.key = pick(k, "arguments", Key::arguments, f);
            break;
        default:
            break;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Key : uint8_t {
        other,
        choices,
        delta,
        content,
        tool_calls,
        id,
        function,
        index,
        name,
        arguments,
        reasoning
    };
    struct Frame {
        Role role;
        bool is_array;
        Key key = Key::other;
        size_t elements = 0; // arrays: values seen so far
        uint16_t seen = 0;   // objects: bit per noted key
    };

    Key pick(const string_t& k, const char* want, Key key, Frame& f) {
        if (k != want)
            return Key::other;
        uint16_t bit = static_cast<uint16_t>(1u << static_cast<unsigned>(key));
        if (f.seen & bit)
            ambiguous = true;
        f.seen |= bit;
        return key;
    }

    // Which member of the reading a value that starts now is, and of what
    // type; `number` is the value of a scalar that is not a string.
    Role place(Type t, string_t* v, json&& scalar_value) {
        if (stack_.empty()) {
            root_object = t == Type::object;
            return t == Type::object ? Role::root : Role::other;
        }
        Frame& f = stack_.back();
        size_t index = f.is_array ? f.elements++ : 0;
        switch (f.role) {
        case Role::root:
            if (f.key == Key::choices) {
                choices = t;
                choices_count = 0;
                return t == Type::array ? Role::choices : Role::other;
            }
            break;
        case Role::choices:
            ++choices_count;
            if (index == 0) {
                choice0 = t;
                return t == Type::object ? Role::choice0 : Role::other;
            }
            break;
        case Role::choice0:
            if (f.key == Key::delta) {
                delta = t;
                return t == Type::object ? Role::delta : Role::other;
            }
            break;
        case Role::delta:
            if (f.key == Key::content) {
                content = t;
                if (v)
                    content_text = *v;
            } else if (f.key == Key::reasoning) {
                reasoning = t;
                if (v)
                    reasoning_text = *v;
            } else if (f.key == Key::tool_calls) {
                calls_type = t;
                calls.clear();
                return t == Type::array ? Role::calls : Role::other;
            }
            break;
        case Role::calls:
            if (t == Type::object) {
                calls.push_back(Call{});
                calls.back().position = index;
                return Role::call;
            }
            break;
        case Role::call: {
            Call& c = calls.back();
            if (f.key == Key::id) {
                c.id = t;
                if (v)
                    c.id_text = *v;
            } else if (f.key == Key::function) {
                c.function = t;
                return t == Type::object ? Role::function : Role::other;
            } else if (f.key == Key::index) {
                c.index = std::move(scalar_value);
            }
            break;
        }
        case Role::function: {
            Call& c = calls.back();
            if (f.key == Key::name) {
                c.name = t;
                if (v)
                    c.name_text = *v;
            } else if (f.key == Key::arguments) {
                c.arguments = t;
                if (v)
                    c.arguments_text = *v;
            }
            break;
        }
        default:
            break;
        }
        return Role::other;
    }

    bool scalar(Type t, string_t* v, json&& value) {
        place(t, v, std::move(value));
        return true;
    }
    bool open(Type t) {
        Role r = place(t, nullptr, json());
        stack_.push_back(Frame{r, t == Type::array});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    std::vector<Frame> stack_;
};

} // namespace

ChatChunk parse_chat_chunk(std::string_view payload) {
    ChatChunk out;
    std::string_view p = text::trim(payload);
    if (p == "[DONE]") {
        out.done = true;
        return out;
    }
    if (p.empty())
        return out;
    ChunkSax sax;
    if (!json::sax_parse(p.begin(), p.end(), &sax))
        return out;
    if (sax.ambiguous)
        return parse_chunk_dom(p);
    using T = ChunkSax::Type;
    if (!sax.root_object || sax.choices != T::array || sax.choices_count == 0 || sax.choice0 != T::object ||
        sax.delta != T::object)
        return out;
    if (sax.content == T::string)
        out.content = std::move(sax.content_text);
    if (sax.reasoning == T::string)
        out.reasoning = std::move(sax.reasoning_text);
    if (sax.calls_type != T::array)
        return out;
    for (auto& c : sax.calls) {
        ToolCallPiece piece;
        piece.position = c.position;
        piece.index = c.index ? json_read::as_u64(*c.index).value_or(c.position) : c.position;
        if (c.id == T::string)
            piece.id = std::move(c.id_text);
        if (c.function == T::object) {
            if (c.name == T::string)
                piece.name = std::move(c.name_text);
            if (c.arguments == T::string)
                piece.arguments = std::move(c.arguments_text);
        }
        out.calls.push_back(std::move(piece));
    }
    return out;
}

bool read_chunk_fault(std::string_view payload, ChatChunk& chunk) {
    const json v = json::parse(payload.begin(), payload.end(), nullptr, /*allow_exceptions=*/false);
    return read_event_fault(v, chunk);
}

bool read_event_fault(const json& v, ChatChunk& chunk) {
    if (!v.is_object())
        return false;
    auto error = v.find("error");
    if (error != v.end() && error->is_object()) {
        std::string what;
        for (const char* key : {"code", "type"}) {
            auto it = error->find(key);
            if (it == error->end() || it->is_null())
                continue;
            what = it->is_string() ? it->get<std::string>() : it->dump();
            break;
        }
        chunk.fault = "error event " + what;
        chunk.fault_message = string_member(*error, "message").value_or("");
        return true;
    }
    if (error != v.end() && error->is_string()) {
        chunk.fault = "error event";
        chunk.fault_message = error->get<std::string>();
        return true;
    }
    if (string_member(v, "object").value_or("") == "error") {
        chunk.fault = "error event " + string_member(v, "type").value_or("");
        chunk.fault_message = string_member(v, "message").value_or("");
        return true;
    }
    return false;
}

Payload first_event(ChatChunk chunk) {
    if (chunk.done)
        return Done{};
    if (!chunk.content.empty())
        return TextDelta{std::move(chunk.content)};
    if (chunk.calls.empty() || chunk.calls.front().position != 0)
        return Skip{};
    ToolCallPiece& call = chunk.calls.front();
    if (!call.name || call.name->empty())
        return Skip{};
    return ToolCall{call.id ? std::move(*call.id) : std::string("call_0"), std::move(*call.name),
                    std::move(call.arguments)};
}

Payload parse_openai_sse_data(std::string_view payload) {
    return first_event(parse_chat_chunk(payload));
}

std::expected<void, SseError> ToolCallAssembler::add(const ToolCallPiece& piece) {
    const auto refuse = [](const char* what, size_t bound) {
        SseError e;
        e.kind = SseErrorClass::TooLarge;
        e.detail = bounds::too_large(what, bound);
        return std::unexpected(std::move(e));
    };
    auto found = by_index_.find(piece.index);
    // Some services number every call of a reply 0 and tell them apart by
    // their ids alone: a piece with another call's id starts a new call,
    // which the index then stands for. (A service may also repeat a call's
    // own id on each of its pieces.)
    if (found != by_index_.end() && piece.id && !piece.id->empty()) {
        const std::string& id = calls_[found->second].call.id;
        if (!id.empty() && id != *piece.id)
            found = by_index_.end();
    }
    if (found == by_index_.end()) {
        if (calls_.size() >= bounds::kMaxToolCallsPerRound) {
            SseError e;
            e.kind = SseErrorClass::TooLarge;
            e.detail = "more than " + std::to_string(bounds::kMaxToolCallsPerRound) + " tool calls";
            return std::unexpected(std::move(e));
        }
        found = by_index_.insert_or_assign(piece.index, calls_.size()).first;
        calls_.push_back({piece.index, {}});
    }
    Slot& slot = calls_[found->second];
    const bool new_id = piece.id && !piece.id->empty();
    const bool new_name = piece.name && !piece.name->empty();
    const size_t before = slot.bytes();
    const size_t after = (new_id ? piece.id->size() : slot.call.id.size()) +
                         (new_name ? piece.name->size() : slot.call.name.size()) +
                         slot.call.arguments.size() + piece.arguments.size();
    if (after > bounds::kMaxToolCallBytes)
        return refuse("tool call", bounds::kMaxToolCallBytes);
    if (bytes_ - before + after > bounds::kMaxRoundToolCallBytes)
        return refuse("the reply's tool calls", bounds::kMaxRoundToolCallBytes);
    if (new_id)
        slot.call.id = *piece.id;
    if (new_name)
        slot.call.name = *piece.name;
    slot.call.arguments += piece.arguments;
    bytes_ = bytes_ - before + after;
    return {};
}

std::vector<ToolCallRequest> ToolCallAssembler::take(size_t round) {
    std::stable_sort(calls_.begin(), calls_.end(),
                     [](const Slot& a, const Slot& b) { return a.index < b.index; });
    std::vector<ToolCallRequest> out;
    for (size_t n = 0; n < calls_.size(); ++n) {
        ToolCallRequest call = std::move(calls_[n].call);
        if (call.id.empty())
            call.id = "call_" + std::to_string(round) + "_" + std::to_string(n);
        out.push_back(std::move(call));
    }
    calls_.clear();
    by_index_.clear();
    bytes_ = 0;
    return out;
}

} // namespace mirel_server::http_sse
