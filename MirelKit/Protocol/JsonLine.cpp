#include "Protocol/JsonLine.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "Protocol/JsonScanner.h"

namespace mirel::jsonline {

namespace {

using json = nlohmann::json;
using jsontext::blockNeedsCare;
using jsontext::byteNeedsCare;
using jsontext::utf8SequenceLength;

// Builds documents and reads the flat form over the scanner's primitives.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    json parseDocument() {
        json v = value(0);
        s_.expectEnd();
        return v;
    }

    // The flat form of a notification line (see readFlatNotification); a
    // fault or any other shape throws, for the caller to say false.
    void flatNotification(FlatNotification& out) {
        enum : unsigned { kJsonRpc = 1, kMethod = 2, kParams = 4, kSeq = 8 };
        unsigned seen = 0;
        out.roomsUsed = 0;
        s_.skipWhitespace();
        s_.members([&] { return stringView(out); },
                   [&](std::string_view key) {
                       unsigned bit = 0;
                       if (key == "jsonrpc") {
                           bit = kJsonRpc;
                           out.jsonrpc = expectStringView(out);
                       } else if (key == "method") {
                           bit = kMethod;
                           out.method = expectStringView(out);
                       } else if (key == "seq") {
                           bit = kSeq;
                           out.seq = s_.wholeNumber();
                       } else if (key == "params") {
                           bit = kParams;
                           textMembers(out);
                       } else {
                           s_.fail("another member");
                       }
                       if (seen & bit) {
                           s_.fail("a repeated member");
                       }
                       seen |= bit;
                       return true;
                   });
        s_.expectEnd();
        out.hasJsonRpc = (seen & kJsonRpc) != 0;
        out.hasMethod = (seen & kMethod) != 0;
        out.hasParams = (seen & kParams) != 0;
        out.hasSeq = (seen & kSeq) != 0;
    }

private:
    std::string_view expectStringView(FlatNotification& out) {
        if (!s_.at('"')) {
            s_.fail("expected a string");
        }
        return stringView(out);
    }

    // The string at the position as a view into the text when it holds no
    // escape; otherwise decoded (or refused) into the next of `out`'s rooms.
    std::string_view stringView(FlatNotification& out) {
        std::string_view text;
        if (s_.readPlainString(text)) {
            return text;
        }
        if (out.roomsUsed == out.rooms.size()) {
            out.rooms.emplace_back();
        }
        std::string& room = out.rooms[out.roomsUsed++];
        room.clear();
        s_.string(room);
        return room;
    }

    // An object of text or null members, each key once.
    void textMembers(FlatNotification& out) {
        auto& into = out.params;
        into.clear();
        s_.members([&] { return stringView(out); },
                   [&](std::string_view key) {
                       FlatNotification::Member m;
                       m.key = key;
                       if (s_.at('n')) {
                           s_.literal("null");
                           m.isNull = true;
                       } else {
                           m.value = expectStringView(out);
                       }
                       for (const auto& other : into) {
                           if (other.key == m.key) {
                               s_.fail("a repeated member");
                           }
                       }
                       into.push_back(m);
                       return true;
                   });
    }

    json value(int depth) {
        s_.skipWhitespace();
        if (s_.atEnd()) {
            s_.fail("unexpected end of input");
        }
        switch (s_.peek()) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"': {
            std::string str;
            s_.string(str);
            return json(std::move(str));
        }
        case 't':
            s_.literal("true");
            return json(true);
        case 'f':
            s_.literal("false");
            return json(false);
        case 'n':
            s_.literal("null");
            return json(nullptr);
        default:
            if (s_.peek() == '-' || (s_.peek() >= '0' && s_.peek() <= '9')) {
                return number();
            }
            s_.fail("unexpected character");
        }
    }

    json object(int depth) {
        s_.checkDepth(depth);
        json obj = json::object();
        auto& fields = obj.get_ref<json::object_t&>();
        std::string key;
        s_.members(
            [&]() -> std::string& {
                key.clear();
                s_.string(key);
                return key;
            },
            [&](std::string& k) {
                fields[std::move(k)] = value(depth);
                return true;
            });
        return obj;
    }

    json array(int depth) {
        s_.checkDepth(depth);
        json arr = json::array();
        auto& items = arr.get_ref<json::array_t&>();
        s_.elements([&] {
            items.push_back(value(depth));
            return true;
        });
        return arr;
    }

    json number() {
        const JsonScanner::Number n = s_.number();
        switch (n.kind) {
        case JsonScanner::Number::Kind::unsignedInteger:
            return json(n.unsignedValue);
        case JsonScanner::Number::Kind::signedInteger:
            return json(n.signedValue);
        case JsonScanner::Number::Kind::real:
            break;
        }
        return json(n.realValue);
    }

    JsonScanner s_;
};

constexpr char kHex[] = "0123456789abcdef";

void writeString(std::string_view s, const json* owner, std::string& out) {
    // Most text needs no escape: make room for it at once rather than growing
    // the line by doubling through a long reply.
    out.reserve(out.size() + s.size() + 2);
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    const auto* base = p;
    for (;;) {
        const unsigned char* run = p;
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (blockNeedsCare(w)) {
                break;
            }
            p += 8;
        }
        while (p < end && !byteNeedsCare(*p)) {
            ++p;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (p == end) {
            break;
        }
        const unsigned char c = *p;
        if (c >= 0x80) {
            const unsigned char* seqStart = p;
            while (p < end && *p >= 0x80) {
                const size_t n = utf8SequenceLength(p, end);
                if (n == 0) {
                    char byte[3] = {kHex[*p >> 4], kHex[*p & 0xF], 0};
                    throw json::type_error::create(316,
                                                   "invalid UTF-8 byte at index " + std::to_string(p - base) +
                                                       ": 0x" + std::string(byte),
                                                   owner);
                }
                p += n;
            }
            out.append(reinterpret_cast<const char*>(seqStart), static_cast<size_t>(p - seqStart));
            continue;
        }
        ++p;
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
        default: {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(esc, 6);
        }
        }
    }
    out.push_back('"');
}

template <typename Int> void writeInteger(Int v, std::string& out) {
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, ptr);
}

void writeValue(const json& v, std::string& out) {
    switch (v.type()) {
    case json::value_t::null:
        out += "null";
        return;
    case json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
    case json::value_t::number_integer:
        writeInteger(v.get<int64_t>(), out);
        return;
    case json::value_t::number_unsigned:
        writeInteger(v.get<uint64_t>(), out);
        return;
    case json::value_t::string:
        writeString(v.get_ref<const std::string&>(), &v, out);
        return;
    case json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : v.get_ref<const json::object_t&>()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            writeString(key, &v, out);
            out.push_back(':');
            writeValue(member, out);
        }
        out.push_back('}');
        return;
    }
    case json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v.get_ref<const json::array_t&>()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            writeValue(item, out);
        }
        out.push_back(']');
        return;
    }
    default:
        // Doubles (shortest round-trip form, non-finite as null) and the
        // library's own kinds: its writer has the last word on their text.
        out += v.dump(-1, ' ', false, json::error_handler_t::strict);
        return;
    }
}

} // namespace

json parse(std::string_view text) {
    return Parser(text).parseDocument();
}

bool readFlatNotification(std::string_view line, FlatNotification& out) {
    try {
        Parser(line).flatNotification(out);
        return true;
    } catch (const JsonReadError&) {
        return false;
    }
}

void writeString(std::string_view utf8, std::string& out) {
    writeString(utf8, nullptr, out);
}

void write(const json& value, std::string& out) {
    writeValue(value, out);
}

std::string write(const json& value) {
    std::string out;
    out.reserve(256); // a typical request or notification line fits
    writeValue(value, out);
    return out;
}

} // namespace mirel::jsonline
