#include "http_sse/payload.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "text/text_util.h"

namespace mirel_server::http_sse {

using nlohmann::json;

namespace {

// The reading of a payload on its DOM: the reference for the fast path.
Payload parse_payload_dom(std::string_view p) {
    json v = json::parse(p.begin(), p.end(), nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded() || !v.is_object())
        return Skip{};
    auto choices = v.find("choices");
    if (choices == v.end() || !choices->is_array() || choices->empty())
        return Skip{};
    const json& first = (*choices)[0];
    if (!first.is_object())
        return Skip{};
    auto delta = first.find("delta");
    if (delta == first.end() || !delta->is_object())
        return Skip{};
    if (auto c = delta->find("content");
        c != delta->end() && c->is_string() && !c->get_ref<const std::string&>().empty()) {
        return TextDelta{c->get<std::string>()};
    }
    auto calls = delta->find("tool_calls");
    if (calls == delta->end() || !calls->is_array() || calls->empty())
        return Skip{};
    const json& call = (*calls)[0];
    if (!call.is_object())
        return Skip{};
    ToolCall out;
    auto id = call.find("id");
    out.call_id = id != call.end() && id->is_string() ? id->get<std::string>() : "call_0";
    auto fn = call.find("function");
    if (fn == call.end())
        return Skip{};
    if (fn->is_object()) {
        if (auto n = fn->find("name"); n != fn->end() && n->is_string())
            out.name = n->get<std::string>();
        if (auto a = fn->find("arguments"); a != fn->end() && a->is_string())
            out.arguments = a->get<std::string>();
    }
    if (out.name.empty())
        return Skip{};
    return out;
}

// The same reading in one pass over the text without building a document:
// a model reply is thousands of these payloads. It only notes the members
// the reading looks at; where one of those appears twice in its object (the
// document keeps the last) it gives up and the DOM reading decides.
class PayloadSax {
public:
    using string_t = json::string_t;
    enum class Role : uint8_t { other, root, choices, choice0, delta, calls, call0, function };
    enum class Type : uint8_t { none, string, object, array, other };

    bool ambiguous = false;
    bool root_object = false;
    Type choices = Type::none;
    size_t choices_count = 0;
    Type choice0 = Type::none;
    Type delta = Type::none;
    Type content = Type::none;
    std::string content_text;
    Type calls = Type::none;
    size_t calls_count = 0;
    Type call0 = Type::none;
    Type id = Type::none;
    std::string id_text;
    Type function = Type::none;
    Type name = Type::none;
    std::string name_text;
    Type arguments = Type::none;
    std::string arguments_text;

    bool null() { return scalar(Type::other, nullptr); }
    bool boolean(bool) { return scalar(Type::other, nullptr); }
    bool number_integer(json::number_integer_t) { return scalar(Type::other, nullptr); }
    bool number_unsigned(json::number_unsigned_t) { return scalar(Type::other, nullptr); }
    bool number_float(json::number_float_t, const string_t&) { return scalar(Type::other, nullptr); }
    bool string(string_t& v) { return scalar(Type::string, &v); }
    bool binary(json::binary_t&) { return scalar(Type::other, nullptr); }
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
            break;
        case Role::call0:
            f.key = pick(k, "id", Key::id, f);
            if (f.key == Key::other)
                f.key = pick(k, "function", Key::function, f);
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
    enum class Key : uint8_t { other, choices, delta, content, tool_calls, id, function, name, arguments };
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

    // Which member of the reading a value that starts now is, and of what type.
    Role place(Type t, string_t* v) {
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
            } else if (f.key == Key::tool_calls) {
                calls = t;
                calls_count = 0;
                return t == Type::array ? Role::calls : Role::other;
            }
            break;
        case Role::calls:
            ++calls_count;
            if (index == 0) {
                call0 = t;
                return t == Type::object ? Role::call0 : Role::other;
            }
            break;
        case Role::call0:
            if (f.key == Key::id) {
                id = t;
                if (v)
                    id_text = *v;
            } else if (f.key == Key::function) {
                function = t;
                return t == Type::object ? Role::function : Role::other;
            }
            break;
        case Role::function:
            if (f.key == Key::name) {
                name = t;
                if (v)
                    name_text = *v;
            } else if (f.key == Key::arguments) {
                arguments = t;
                if (v)
                    arguments_text = *v;
            }
            break;
        default:
            break;
        }
        return Role::other;
    }

    bool scalar(Type t, string_t* v) {
        place(t, v);
        return true;
    }
    bool open(Type t) {
        Role r = place(t, nullptr);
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

Payload parse_openai_sse_data(std::string_view payload) {
    std::string_view p = text::trim(payload);
    if (p == "[DONE]")
        return Done{};
    if (p.empty())
        return Skip{};
    PayloadSax sax;
    if (!json::sax_parse(p.begin(), p.end(), &sax))
        return Skip{};
    if (sax.ambiguous)
        return parse_payload_dom(p);
    using T = PayloadSax::Type;
    if (!sax.root_object || sax.choices != T::array || sax.choices_count == 0 || sax.choice0 != T::object ||
        sax.delta != T::object)
        return Skip{};
    if (sax.content == T::string && !sax.content_text.empty())
        return TextDelta{std::move(sax.content_text)};
    if (sax.calls != T::array || sax.calls_count == 0 || sax.call0 != T::object)
        return Skip{};
    if (sax.function == T::none)
        return Skip{};
    ToolCall out;
    out.call_id = sax.id == T::string ? std::move(sax.id_text) : "call_0";
    if (sax.name == T::string)
        out.name = std::move(sax.name_text);
    if (sax.arguments == T::string)
        out.arguments = std::move(sax.arguments_text);
    if (out.name.empty())
        return Skip{};
    return out;
}

} // namespace mirel_server::http_sse
