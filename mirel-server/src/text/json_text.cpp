#include "text/json_text.h"

#include <cstdint>
#include <cstring>

#include "text/text_util.h"

namespace mirel_server::json_text {

namespace {

std::string nlohmann_compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Strings, a request's long texts among them, through the escaper that
// copies runs of plain bytes whole; everything else as nlohmann writes it.
void append_compact(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        append_string(out, value.get_ref<const std::string&>());
        return;
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) {
                out += ',';
            }
            first = false;
            append_string(out, key);
            out += ':';
            append_compact(out, item);
        }
        out += '}';
        return;
    }
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const nlohmann::json& item : value) {
            if (!first) {
                out += ',';
            }
            first = false;
            append_compact(out, item);
        }
        out += ']';
        return;
    }
    default:
        out += nlohmann_compact(value);
    }
}

} // namespace

std::string compact(const nlohmann::json& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

void append_escaped(std::string& out, std::string_view s, bool escape_del) {
    static const char* hex = "0123456789abcdef";
    size_t run = 0; // start of the bytes copied as they are
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    auto has_zero = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    for (size_t i = 0; i < s.size(); ++i) {
        // Eight bytes at a time past text that needs no escape: none below
        // 0x20 (those with the top bit set are not), no quote, no backslash,
        // no DEL when it is escaped.
        while (i + 8 <= s.size()) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, sizeof w);
            if (((w - kOnes * 0x20) & ~w & kHighs) != 0 || has_zero(w ^ (kOnes * '"')) ||
                has_zero(w ^ (kOnes * '\\')) || (escape_del && has_zero(w ^ (kOnes * 0x7f)))) {
                break;
            }
            i += 8;
        }
        if (i >= s.size()) {
            break;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && !(escape_del && c == 0x7f))
            continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    out.append(s.data() + run, s.size() - run);
}

void append_string(std::string& out, std::string_view s) {
    if (!text::is_valid_utf8(s)) {
        out += nlohmann_compact(nlohmann::json(std::string(s)));
        return;
    }
    out += '"';
    append_escaped(out, s);
    out += '"';
}

} // namespace mirel_server::json_text
