#include "text/json_read.h"

#include "text/json_scan.h"
#include "text/text_util.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace mirel_server::json_read {

// nlohmann's parse takes a NUL byte for the end of its input and accepts
// whatever came before; no JSON text holds one (raw or in a string), so a
// text with one is refused whole.
constexpr const char* kNulText = "malformed JSON: a NUL byte";

std::expected<json, std::string> parse(std::string_view text) {
    if (text::holds_nul(text)) {
        return std::unexpected(std::string(kNulText));
    }
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        // A parse error, or a number past the range of a double (out of
        // range), which the parser throws as an error of its own.
        return std::unexpected(std::string("malformed JSON: ") + e.what());
    }
}

namespace {

// Reads the JSON texts nlohmann's parse would accept the same way, or gives
// up (the caller then runs that parse): it never accepts a text the parse
// refuses, nor builds another value.
class QuickParser {
public:
    explicit QuickParser(std::string_view text) : in_(text) {}

    std::optional<json> document() {
        json value;
        in_.skip_space();
        if (!read_value(value, 0)) {
            return std::nullopt;
        }
        in_.skip_space();
        if (!in_.at_end()) {
            return std::nullopt;
        }
        return value;
    }

private:
    // Deeper texts are left to the full parse.
    static constexpr int kMostDepth = 256;

    bool read_value(json& out, int depth) {
        if (in_.at_end() || depth > kMostDepth) {
            return false;
        }
        switch (in_.peek()) {
        case '{':
            return read_object(out, depth);
        case '[':
            return read_array(out, depth);
        case '"': {
            std::string text;
            if (!read_string(text)) {
                return false;
            }
            out = std::move(text);
            return true;
        }
        case 't':
            out = true;
            return in_.literal("true");
        case 'f':
            out = false;
            return in_.literal("false");
        case 'n':
            out = nullptr;
            return in_.literal("null");
        default:
            return read_number(out);
        }
    }

    bool read_object(json& out, int depth) {
        in_.take('{');
        out = json::object();
        in_.skip_space();
        if (in_.take('}')) {
            return true;
        }
        for (;;) {
            in_.skip_space();
            std::string key;
            if (in_.at_end() || in_.peek() != '"' || !read_string(key)) {
                return false;
            }
            in_.skip_space();
            if (!in_.take(':')) {
                return false;
            }
            in_.skip_space();
            json item;
            if (!read_value(item, depth + 1)) {
                return false;
            }
            // A key named twice keeps its last value, as the parse does.
            out[std::move(key)] = std::move(item);
            in_.skip_space();
            if (in_.take('}')) {
                return true;
            }
            if (!in_.take(',')) {
                return false;
            }
        }
    }

    bool read_array(json& out, int depth) {
        in_.take('[');
        out = json::array();
        in_.skip_space();
        if (in_.take(']')) {
            return true;
        }
        for (;;) {
            in_.skip_space();
            json item;
            if (!read_value(item, depth + 1)) {
                return false;
            }
            out.push_back(std::move(item));
            in_.skip_space();
            if (in_.take(']')) {
                return true;
            }
            if (!in_.take(',')) {
                return false;
            }
        }
    }

    // The text may be any bytes: each string is checked as UTF-8.
    bool read_string(std::string& out) { return in_.string<json_scan::Utf8::check>(&out); }

    // The number's text as JSON writes it, its value as the parse reads it.
    bool read_number(json& out) {
        std::string_view number;
        if (!in_.number(number)) {
            return false;
        }
        json value = json::parse(number.begin(), number.end(), nullptr, /*allow_exceptions=*/false);
        if (!value.is_number()) {
            return false;
        }
        out = std::move(value);
        return true;
    }

    json_scan::Cursor in_;
};

} // namespace

json parse_or_discarded(std::string_view text) {
    // Up to the app's own frame limit. A longer text takes the full parse:
    // a string that large made in one piece stays in its thread's heap once
    // freed (the allocator gives a thread heap's free top back only past
    // twice its mapping threshold, and a trim does not reach it), while the
    // full parse's growing copies free enough to pass that mark.
    if (text::holds_nul(text)) {
        return json(json::value_t::discarded);
    }
    constexpr size_t kMostQuickBytes = 4u * 1024 * 1024;
    if (text.size() <= kMostQuickBytes) {
        if (std::optional<json> quick = QuickParser(text).document()) {
            return std::move(*quick);
        }
    }
    return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

std::expected<json, std::string> parse_unique_keys(std::string_view text) {
    if (text::holds_nul(text)) {
        return std::unexpected(std::string(kNulText));
    }
    std::vector<std::vector<std::string>> open_objects;
    std::optional<std::string> duplicate;
    auto watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case json::parse_event_t::object_end:
            if (!open_objects.empty()) {
                open_objects.pop_back();
            }
            break;
        case json::parse_event_t::key: {
            auto& keys = open_objects.back();
            const auto& k = parsed.get_ref<const std::string&>();
            for (const auto& seen : keys) {
                if (seen == k && !duplicate) {
                    duplicate = k;
                }
            }
            keys.push_back(k);
            break;
        }
        default:
            break;
        }
        return true;
    };
    try {
        json value = json::parse(text.begin(), text.end(), watch);
        if (duplicate) {
            return std::unexpected("duplicate key: " + *duplicate);
        }
        return value;
    } catch (const json::exception& e) {
        // A parse error, or a number past the range of a double (out of
        // range), which the parser throws as an error of its own.
        return std::unexpected(std::string("malformed JSON: ") + e.what());
    }
}

std::expected<Reader, std::string> Reader::of(const json& value) {
    if (!value.is_object()) {
        return std::unexpected(std::string("expected an object"));
    }
    return Reader(&value);
}

const json* Reader::find(std::string_view key) const {
    auto it = obj_->find(key);
    if (it == obj_->end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

bool Reader::has(std::string_view key) const {
    return find(key) != nullptr;
}

namespace {
std::string err(std::string_view key, std::string_view why) {
    std::string s(key);
    s += ": ";
    s += why;
    return s;
}
} // namespace

std::optional<int64_t> as_i64(const json& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) {
        return v.get<int64_t>();
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0) {
            return static_cast<int64_t>(d);
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> as_count(const json& v) {
    if (v.is_number_unsigned()) {
        return v.get<uint64_t>();
    }
    if (v.is_number_integer()) {
        auto i = v.get<int64_t>();
        if (i < 0) {
            return std::nullopt;
        }
        return static_cast<uint64_t>(i);
    }
    return std::nullopt;
}

std::optional<uint64_t> as_u64(const json& v) {
    if (v.is_number_integer()) {
        return as_count(v);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0) {
            return static_cast<uint64_t>(d);
        }
    }
    return std::nullopt;
}

std::expected<std::string, std::string> Reader::required_string(std::string_view key) const {
    auto v = find(key);
    if (!v) {
        return std::unexpected(err(key, "missing"));
    }
    if (!v->is_string()) {
        return std::unexpected(err(key, "expected a string"));
    }
    return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Reader::optional_string(std::string_view key) const {
    if (!has(key)) {
        return std::optional<std::string>{};
    }
    auto r = required_string(key);
    if (!r) {
        return std::unexpected(r.error());
    }
    return std::optional<std::string>(std::move(*r));
}

std::expected<bool, std::string> Reader::required_bool(std::string_view key) const {
    auto v = find(key);
    if (!v) {
        return std::unexpected(err(key, "missing"));
    }
    if (!v->is_boolean()) {
        return std::unexpected(err(key, "expected a boolean"));
    }
    return v->get<bool>();
}

std::expected<std::optional<bool>, std::string> Reader::optional_bool(std::string_view key) const {
    if (!has(key)) {
        return std::optional<bool>{};
    }
    auto r = required_bool(key);
    if (!r) {
        return std::unexpected(r.error());
    }
    return std::optional<bool>(*r);
}

std::expected<int64_t, std::string> Reader::required_i64(std::string_view key) const {
    auto v = find(key);
    if (!v) {
        return std::unexpected(err(key, "missing"));
    }
    auto r = as_i64(*v);
    if (!r) {
        return std::unexpected(err(key, "expected a whole 64-bit integer"));
    }
    return *r;
}

std::expected<std::optional<int64_t>, std::string> Reader::optional_i64(std::string_view key) const {
    if (!has(key)) {
        return std::optional<int64_t>{};
    }
    auto r = required_i64(key);
    if (!r) {
        return std::unexpected(r.error());
    }
    return std::optional<int64_t>(*r);
}

std::expected<uint64_t, std::string> Reader::required_u64(std::string_view key) const {
    auto v = find(key);
    if (!v) {
        return std::unexpected(err(key, "missing"));
    }
    auto r = as_u64(*v);
    if (!r) {
        return std::unexpected(err(key, "expected an unsigned whole 64-bit integer"));
    }
    return *r;
}

std::expected<std::optional<uint64_t>, std::string> Reader::optional_u64(std::string_view key) const {
    if (!has(key)) {
        return std::optional<uint64_t>{};
    }
    auto r = required_u64(key);
    if (!r) {
        return std::unexpected(r.error());
    }
    return std::optional<uint64_t>(*r);
}

std::expected<const json*, std::string> Reader::required_object(std::string_view key) const {
    auto v = find(key);
    if (!v) {
        return std::unexpected(err(key, "missing"));
    }
    if (!v->is_object()) {
        return std::unexpected(err(key, "expected an object"));
    }
    return v;
}

std::expected<const json*, std::string> Reader::optional_object(std::string_view key) const {
    if (!has(key)) {
        return static_cast<const json*>(nullptr);
    }
    return required_object(key);
}

std::expected<const json*, std::string> Reader::required_array(std::string_view key) const {
    auto v = find(key);
    if (!v) {
        return std::unexpected(err(key, "missing"));
    }
    if (!v->is_array()) {
        return std::unexpected(err(key, "expected an array"));
    }
    return v;
}

std::expected<const json*, std::string> Reader::optional_array(std::string_view key) const {
    if (!has(key)) {
        return static_cast<const json*>(nullptr);
    }
    return required_array(key);
}

std::expected<std::vector<std::string>, std::string>
Reader::optional_string_array(std::string_view key) const {
    auto arr = optional_array(key);
    if (!arr) {
        return std::unexpected(arr.error());
    }
    std::vector<std::string> out;
    if (!*arr) {
        return out;
    }
    for (const auto& e : **arr) {
        if (!e.is_string()) {
            return std::unexpected(err(key, "expected an array of strings"));
        }
        out.push_back(e.get<std::string>());
    }
    return out;
}

} // namespace mirel_server::json_read
