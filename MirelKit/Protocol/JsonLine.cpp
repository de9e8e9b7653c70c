#include "Protocol/JsonLine.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "Protocol/JsonReader.h"

namespace mirel::jsonline {

namespace {

using json = nlohmann::json;

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

constexpr uint64_t hasZeroByte(uint64_t v) {
    return (v - kOnes) & ~v & kHighs;
}

// True when one of the 8 bytes needs attention inside a JSON string: a quote,
// a backslash, a control character or the start of a multi-byte sequence.
inline bool blockNeedsCare(uint64_t w) {
    const uint64_t quote = hasZeroByte(w ^ (kOnes * '"'));
    const uint64_t backslash = hasZeroByte(w ^ (kOnes * '\\'));
    const uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
    return (quote | backslash | control | (w & kHighs)) != 0;
}

inline bool byteNeedsCare(unsigned char c) {
    return c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
}

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0 when it is not one.
inline size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) {
        return cont(1) ? 2 : 0;
    }
    if (c == 0xE0) {
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    }
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        return cont(1) && cont(2) ? 3 : 0;
    }
    if (c == 0xED) {
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    }
    if (c == 0xF0) {
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    }
    if (c >= 0xF1 && c <= 0xF3) {
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    }
    if (c == 0xF4) {
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Numbers that from_chars reports as out of range (an underflow becomes zero
// or a subnormal, an overflow infinity) are read the way the C library reads
// them, in the C locale so that the application's locale never changes what
// "." means. Infinity is then refused, as the library refuses it.
double strtodC(const char* begin, const char* end) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    std::string copy(begin, end);
    return strtod_l(copy.c_str(), nullptr, cLocale);
}

class Parser {
public:
    explicit Parser(std::string_view text)
        : begin_(reinterpret_cast<const unsigned char*>(text.data())), p_(begin_),
          end_(begin_ + text.size()) {}

    json parseDocument() {
        json v = value(0);
        skipWhitespace();
        if (p_ != end_) {
            fail("unexpected text after the value");
        }
        return v;
    }

    // The flat form of a notification line (see readFlatNotification); a
    // fault or any other shape throws, for the caller to say false.
    void flatNotification(FlatNotification& out) {
        enum : unsigned { kJsonRpc = 1, kMethod = 2, kParams = 4, kSeq = 8 };
        unsigned seen = 0;
        out.roomsUsed = 0;
        skipWhitespace();
        members([&] { return stringView(out); },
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
                        out.seq = wholeNumber();
                    } else if (key == "params") {
                        bit = kParams;
                        textMembers(out);
                    } else {
                        fail("another member");
                    }
                    if (seen & bit) {
                        fail("a repeated member");
                    }
                    seen |= bit;
                });
        skipWhitespace();
        if (p_ != end_) {
            fail("unexpected text after the value");
        }
        out.hasJsonRpc = (seen & kJsonRpc) != 0;
        out.hasMethod = (seen & kMethod) != 0;
        out.hasParams = (seen & kParams) != 0;
        out.hasSeq = (seen & kSeq) != 0;
    }

private:
    void colon() {
        skipWhitespace();
        if (p_ == end_ || *p_ != ':') {
            fail("expected ':'");
        }
        ++p_;
        skipWhitespace();
    }

    std::string_view expectStringView(FlatNotification& out) {
        if (p_ == end_ || *p_ != '"') {
            fail("expected a string");
        }
        return stringView(out);
    }

    // Moves past plain string text: ASCII that needs no escape and
    // well-formed multi-byte UTF-8. Stops at anything else (a quote, an
    // escape, a control character, a bad sequence, the end).
    void skipPlainText() {
        for (;;) {
            while (end_ - p_ >= 8) {
                uint64_t w;
                std::memcpy(&w, p_, 8);
                if (blockNeedsCare(w)) {
                    break;
                }
                p_ += 8;
            }
            while (p_ < end_ && !byteNeedsCare(*p_)) {
                ++p_;
            }
            if (p_ == end_ || *p_ < 0x80) {
                return;
            }
            while (p_ < end_ && *p_ >= 0x80) {
                const size_t n = utf8SequenceLength(p_, end_);
                if (n == 0) {
                    return;
                }
                p_ += n;
            }
        }
    }

    // The string at p_ as a view into the text when it holds no escape;
    // otherwise decoded (or refused) by string() into the next of `out`'s
    // rooms.
    std::string_view stringView(FlatNotification& out) {
        const unsigned char* const open = p_;
        ++p_;
        skipPlainText();
        if (p_ < end_ && *p_ == '"') {
            const std::string_view text(reinterpret_cast<const char*>(open + 1),
                                        static_cast<size_t>(p_ - open - 1));
            ++p_;
            return text;
        }
        p_ = open;
        if (out.roomsUsed == out.rooms.size()) {
            out.rooms.emplace_back();
        }
        std::string& room = out.rooms[out.roomsUsed++];
        room.clear();
        string(room);
        return room;
    }

    // Digits only, as the grammar writes a whole number, within 64 bits.
    uint64_t wholeNumber() {
        const char* start = reinterpret_cast<const char*>(p_);
        if (p_ == end_ || *p_ < '0' || *p_ > '9') {
            fail("expected a whole number");
        }
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
                ++p_;
            }
        }
        if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || (*p_ >= '0' && *p_ <= '9'))) {
            fail("not a plain whole number");
        }
        uint64_t v = 0;
        const char* stop = reinterpret_cast<const char*>(p_);
        auto [ptr, ec] = std::from_chars(start, stop, v);
        if (ec != std::errc() || ptr != stop) {
            fail("whole number out of range");
        }
        return v;
    }

    // An object of text or null members, each key once.
    void textMembers(FlatNotification& out) {
        auto& into = out.params;
        into.clear();
        members([&] { return stringView(out); },
                [&](std::string_view key) {
                    FlatNotification::Member m;
                    m.key = key;
                    if (p_ < end_ && *p_ == 'n') {
                        expectLiteral("null", 4);
                        m.isNull = true;
                    } else {
                        m.value = expectStringView(out);
                    }
                    for (const auto& other : into) {
                        if (other.key == m.key) {
                            fail("a repeated member");
                        }
                    }
                    into.push_back(m);
                });
    }

    // Walks an object: for each member `readKey()` reads its key, then
    // `member(key)` reads the value. Every object this parser reads, whole or
    // flat, goes through here.
    template <typename ReadKey, typename Member> void members(ReadKey&& readKey, Member&& member) {
        if (p_ == end_ || *p_ != '{') {
            fail("expected an object");
        }
        ++p_;
        for (bool first = true;; first = false) {
            skipWhitespace();
            if (first && p_ < end_ && *p_ == '}') {
                ++p_;
                return;
            }
            if (p_ == end_ || *p_ != '"') {
                fail("expected a key");
            }
            auto&& key = readKey();
            colon();
            member(key);
            skipWhitespace();
            if (p_ == end_) {
                fail("unterminated object");
            }
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                return;
            }
            fail("expected ',' or '}'");
        }
    }

    [[noreturn]] void fail(const char* why) const {
        throw JsonReadError("malformed JSON at byte " + std::to_string(p_ - begin_) + ": " + why);
    }

    void skipWhitespace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }

    void expectLiteral(const char* word, size_t n) {
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) {
            fail("invalid literal");
        }
        p_ += n;
    }

    json value(int depth) {
        skipWhitespace();
        if (p_ == end_) {
            fail("unexpected end of input");
        }
        switch (*p_) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"': {
            std::string s;
            string(s);
            return json(std::move(s));
        }
        case 't':
            expectLiteral("true", 4);
            return json(true);
        case 'f':
            expectLiteral("false", 5);
            return json(false);
        case 'n':
            expectLiteral("null", 4);
            return json(nullptr);
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
                return number();
            }
            fail("unexpected character");
        }
    }

    json object(int depth) {
        if (depth > kMaxDepth) {
            fail("nesting too deep");
        }
        json obj = json::object();
        auto& fields = obj.get_ref<json::object_t&>();
        std::string key;
        members(
            [&]() -> std::string& {
                key.clear();
                string(key);
                return key;
            },
            [&](std::string& k) { fields[std::move(k)] = value(depth); });
        return obj;
    }

    json array(int depth) {
        if (depth > kMaxDepth) {
            fail("nesting too deep");
        }
        ++p_; // '['
        json arr = json::array();
        auto& items = arr.get_ref<json::array_t&>();
        skipWhitespace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return arr;
        }
        for (;;) {
            items.push_back(value(depth));
            skipWhitespace();
            if (p_ == end_) {
                fail("unterminated array");
            }
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return arr;
            }
            fail("expected ',' or ']'");
        }
    }

    uint32_t hex4() {
        if (end_ - p_ < 4) {
            fail("short \\u escape");
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = p_[i];
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= c - '0';
            } else if (c >= 'a' && c <= 'f') {
                v |= c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                v |= c - 'A' + 10;
            } else {
                fail("invalid \\u escape");
            }
        }
        p_ += 4;
        return v;
    }

    void escape(std::string& out) {
        ++p_; // '\\'
        if (p_ == end_) {
            fail("unterminated escape");
        }
        const unsigned char c = *p_++;
        switch (c) {
        case '"':
            out.push_back('"');
            return;
        case '\\':
            out.push_back('\\');
            return;
        case '/':
            out.push_back('/');
            return;
        case 'b':
            out.push_back('\b');
            return;
        case 'f':
            out.push_back('\f');
            return;
        case 'n':
            out.push_back('\n');
            return;
        case 'r':
            out.push_back('\r');
            return;
        case 't':
            out.push_back('\t');
            return;
        case 'u': {
            uint32_t cp = hex4();
            if (cp >= 0xDC00 && cp <= 0xDFFF) {
                fail("low surrogate without a high one");
            }
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                    fail("high surrogate without a low one");
                }
                p_ += 2;
                const uint32_t low = hex4();
                if (low < 0xDC00 || low > 0xDFFF) {
                    fail("high surrogate without a low one");
                }
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            return;
        }
        default:
            --p_;
            fail("invalid escape");
        }
    }

    void string(std::string& out) {
        ++p_; // opening quote
        for (;;) {
            const unsigned char* run = p_;
            skipPlainText();
            out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
            if (p_ == end_) {
                fail("unterminated string");
            }
            const unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                return;
            }
            if (c == '\\') {
                escape(out);
                continue;
            }
            if (c < 0x20) {
                fail("control character in string");
            }
            fail("invalid UTF-8");
        }
    }

    json number() {
        const char* start = reinterpret_cast<const char*>(p_);
        const bool negative = *p_ == '-';
        if (negative) {
            ++p_;
        }
        auto digit = [&] { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; };
        if (!digit()) {
            fail("invalid number");
        }
        if (*p_ == '0') {
            ++p_;
        } else {
            while (digit()) {
                ++p_;
            }
        }
        bool integral = true;
        if (p_ < end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (!digit()) {
                fail("invalid number");
            }
            while (digit()) {
                ++p_;
            }
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            if (!digit()) {
                fail("invalid number");
            }
            while (digit()) {
                ++p_;
            }
        }
        const char* stop = reinterpret_cast<const char*>(p_);
        if (integral) {
            if (negative) {
                int64_t v = 0;
                auto [ptr, ec] = std::from_chars(start, stop, v);
                if (ec == std::errc() && ptr == stop) {
                    return json(v);
                }
            } else {
                uint64_t v = 0;
                auto [ptr, ec] = std::from_chars(start, stop, v);
                if (ec == std::errc() && ptr == stop) {
                    return json(v);
                }
            }
            // Too large for 64 bits: a double, as the library does.
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(start, stop, d);
        if (ec != std::errc() || ptr != stop) {
            d = strtodC(start, stop);
        }
        if (!std::isfinite(d)) {
            fail("number out of range");
        }
        return json(d);
    }

    const unsigned char* begin_;
    const unsigned char* p_;
    const unsigned char* end_;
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
