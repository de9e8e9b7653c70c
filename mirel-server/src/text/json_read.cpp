#include "text/json_read.h"

#include "text/text_util.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace mirel_server::json_read {

std::expected<json, std::string> parse(std::string_view text) {
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        return std::unexpected(std::string("malformed JSON: ") + e.what());
    }
}

namespace {

// Reads the JSON texts nlohmann's parse would accept the same way, or gives
// up (the caller then runs that parse): it never accepts a text the parse
// refuses, nor builds another value.
class QuickParser {
public:
    explicit QuickParser(std::string_view text) : s_(text) {}

    std::optional<json> document() {
        json value;
        skip_space();
        if (!read_value(value, 0)) {
            return std::nullopt;
        }
        skip_space();
        if (i_ != s_.size()) {
            return std::nullopt;
        }
        return value;
    }

private:
    // Deeper texts are left to the full parse.
    static constexpr int kMostDepth = 256;

    void skip_space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
            ++i_;
        }
    }

    bool take(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    bool take_word(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) {
            return false;
        }
        i_ += word.size();
        return true;
    }

    bool read_value(json& out, int depth) {
        if (i_ >= s_.size() || depth > kMostDepth) {
            return false;
        }
        switch (s_[i_]) {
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
            return take_word("true");
        case 'f':
            out = false;
            return take_word("false");
        case 'n':
            out = nullptr;
            return take_word("null");
        default:
            return read_number(out);
        }
    }

    bool read_object(json& out, int depth) {
        ++i_; // '{'
        out = json::object();
        skip_space();
        if (take('}')) {
            return true;
        }
        for (;;) {
            skip_space();
            std::string key;
            if (i_ >= s_.size() || s_[i_] != '"' || !read_string(key)) {
                return false;
            }
            skip_space();
            if (!take(':')) {
                return false;
            }
            skip_space();
            json item;
            if (!read_value(item, depth + 1)) {
                return false;
            }
            // A key named twice keeps its last value, as the parse does.
            out[std::move(key)] = std::move(item);
            skip_space();
            if (take('}')) {
                return true;
            }
            if (!take(',')) {
                return false;
            }
        }
    }

    bool read_array(json& out, int depth) {
        ++i_; // '['
        out = json::array();
        skip_space();
        if (take(']')) {
            return true;
        }
        for (;;) {
            skip_space();
            json item;
            if (!read_value(item, depth + 1)) {
                return false;
            }
            out.push_back(std::move(item));
            skip_space();
            if (take(']')) {
                return true;
            }
            if (!take(',')) {
                return false;
            }
        }
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    bool read_string(std::string& out) {
        ++i_; // '"'
        for (;;) {
            // A run of bytes that stand for themselves, copied whole.
            const size_t run = i_;
            bool ascii = true;
            while (i_ < s_.size()) {
                const auto c = static_cast<unsigned char>(s_[i_]);
                if (c == '"' || c == '\\' || c < 0x20) {
                    break;
                }
                ascii = ascii && c < 0x80;
                ++i_;
            }
            const std::string_view plain = s_.substr(run, i_ - run);
            if (!ascii && !text::is_valid_utf8(plain)) {
                return false;
            }
            out.append(plain);
            if (i_ >= s_.size() || static_cast<unsigned char>(s_[i_]) < 0x20) {
                return false;
            }
            if (s_[i_++] == '"') {
                return true;
            }
            if (i_ >= s_.size()) {
                return false;
            }
            switch (s_[i_++]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (i_ + 4 > s_.size()) {
                    return false;
                }
                uint32_t cp = 0;
                for (int k = 0; k < 4; ++k) {
                    const int d = hex_digit(s_[i_ + k]);
                    if (d < 0) {
                        return false;
                    }
                    cp = cp << 4 | static_cast<uint32_t>(d);
                }
                i_ += 4;
                if (cp >= 0xD800 && cp <= 0xDFFF) {
                    return false; // pairs and their faults: the parse's own rules
                }
                if (cp < 0x80) {
                    out += static_cast<char>(cp);
                } else if (cp < 0x800) {
                    out += static_cast<char>(0xC0 | cp >> 6);
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | cp >> 12);
                    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                }
                break;
            }
            default:
                return false;
            }
        }
    }

    // The number's text as JSON writes it, its value as the parse reads it.
    bool read_number(json& out) {
        const size_t start = i_;
        auto digits = [&] {
            const size_t from = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
                ++i_;
            }
            return i_ > from;
        };
        take('-');
        if (take('0')) {
            // one zero, no more digits
        } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
            digits();
        } else {
            return false;
        }
        if (take('.') && !digits()) {
            return false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (!take('+')) {
                take('-');
            }
            if (!digits()) {
                return false;
            }
        }
        const std::string_view number = s_.substr(start, i_ - start);
        json value = json::parse(number.begin(), number.end(), nullptr, /*allow_exceptions=*/false);
        if (!value.is_number()) {
            return false;
        }
        out = std::move(value);
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
};

} // namespace

json parse_or_discarded(std::string_view text) {
    // Up to the app's own frame limit. A longer text takes the full parse:
    // a string that large made in one piece stays in its thread's heap once
    // freed (the allocator gives a thread heap's free top back only past
    // twice its mapping threshold, and a trim does not reach it), while the
    // full parse's growing copies free enough to pass that mark.
    constexpr size_t kMostQuickBytes = 4u * 1024 * 1024;
    if (text.size() <= kMostQuickBytes) {
        if (std::optional<json> quick = QuickParser(text).document()) {
            return std::move(*quick);
        }
    }
    return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

std::expected<json, std::string> parse_unique_keys(std::string_view text) {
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
    } catch (const json::parse_error& e) {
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
