#pragma once

// The primitives of the protocol's hand-written JSON readers, and the one
// place their strictness rules are written (RFC 8259):
//
// - white space is space, tab, line feed and carriage return only;
// - a string is well-formed UTF-8 (no overlong forms, no surrogates, nothing
//   above U+10FFFF) without control characters, with the short escapes and
//   "\u" escapes, surrogate escapes only as a high one followed by a low one;
// - a number follows the grammar (no leading zero, no "+", digits on both
//   sides of "." and after "e"); an integer that fits becomes an unsigned
//   (non-negative) or signed 64-bit value, any other a double, and a number
//   whose double is infinite is refused;
// - the literals are exactly true, false and null;
// - containers nest at most kMaxDepth deep, counted from the outermost one.
//
// A scanner walks one text from its start. A fault throws JsonReadError
// naming the byte offset and what was wrong; the readers that only look for
// a shape catch it and take the text the general way.
//
// Besides reading, the scanner can pass over a string or value by its quotes
// and brackets alone (passString, passValue), checking nothing inside: for a
// reader that only routes a line to whoever reads it whole.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Protocol/JsonReadError.h"

namespace mirel {

namespace jsontext {

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighs = 0x8080808080808080ull;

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

} // namespace jsontext

class JsonScanner {
public:
    static constexpr int kMaxDepth = 512;

    explicit JsonScanner(std::string_view text)
        : begin_(reinterpret_cast<const unsigned char*>(text.data())), p_(begin_),
          end_(begin_ + text.size()) {}

    // A number as read: which of the three kinds it is, and its value in
    // that kind.
    struct Number {
        enum class Kind { unsignedInteger, signedInteger, real };
        Kind kind = Kind::unsignedInteger;
        uint64_t unsignedValue = 0;
        int64_t signedValue = 0;
        double realValue = 0;

        // The value when it is an integer within int64_t.
        bool asInt64(int64_t& out) const {
            if (kind == Kind::signedInteger) {
                out = signedValue;
                return true;
            }
            if (kind == Kind::unsignedInteger && unsignedValue <= uint64_t(INT64_MAX)) {
                out = int64_t(unsignedValue);
                return true;
            }
            return false;
        }
    };

    // What a walk does with the value of the member whose key it has just
    // handed over.
    enum class MemberAction { read, skip, stop };

    bool atEnd() const { return p_ == end_; }
    bool at(char c) const { return p_ < end_ && *p_ == static_cast<unsigned char>(c); }
    // The byte at the position; only when not at the end.
    unsigned char peek() const { return *p_; }
    void advance() { ++p_; }

    [[noreturn]] void fail(const char* why) const;

    void skipWhitespace() {
        const unsigned char* p = p_;
        while (p < end_ && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
            ++p;
        }
        p_ = p;
    }

    // White space, then the end of the text.
    void expectEnd() {
        skipWhitespace();
        if (p_ != end_) {
            fail("unexpected text after the value");
        }
    }

    // Refuses a container at nesting `depth` (the outermost is 1) beyond the
    // limit.
    void checkDepth(int depth) const {
        if (depth > kMaxDepth) {
            fail("nesting too deep");
        }
    }

    // --- Strings; each starts at the opening quote.

    // Reads a string that holds no escape and returns its text as a view
    // into the scanned text. For one with an escape it stays at the opening
    // quote and says false, for string() to decode it.
    bool readPlainString(std::string_view& text) {
        const unsigned char* const open = p_;
        ++p_;
        skipPlainText();
        if (p_ < end_ && *p_ == '"') {
            text =
                std::string_view(reinterpret_cast<const char*>(open + 1), static_cast<size_t>(p_ - open - 1));
            ++p_;
            return true;
        }
        p_ = open;
        return false;
    }
    // Appends the decoded string to `out`.
    void string(std::string& out);
    // The string's text: a view into the scanned text when it has no escape,
    // else decoded into `room` (cleared first).
    std::string_view stringView(std::string& room) {
        std::string_view text;
        if (readPlainString(text)) {
            return text;
        }
        room.clear();
        string(room);
        return room;
    }

    // --- Numbers and literals.

    // The number at the position (a '-' or a digit, else a fault).
    Number number();
    // Digits only, as the grammar writes a whole number, within 64 bits.
    uint64_t wholeNumber();
    // Exactly `word`, else "invalid literal".
    void literal(std::string_view word) {
        if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
            fail("invalid literal");
        }
        p_ += word.size();
    }

    // --- Containers.

    // Walks the object at the position: for each member `readKey()` reads
    // its key (called at the opening quote), then, past the colon and white
    // space, `member(key)` reads the value and says whether to go on. False
    // when a member stopped the walk, true once past the closing brace.
    template <typename ReadKey, typename Member> bool members(ReadKey&& readKey, Member&& member) {
        if (p_ == end_ || *p_ != '{') {
            fail("expected an object");
        }
        ++p_;
        for (bool first = true;; first = false) {
            skipWhitespace();
            if (first && p_ < end_ && *p_ == '}') {
                ++p_;
                return true;
            }
            if (p_ == end_ || *p_ != '"') {
                fail("expected a key");
            }
            auto&& key = readKey();
            skipWhitespace();
            if (p_ == end_ || *p_ != ':') {
                fail("expected ':'");
            }
            ++p_;
            skipWhitespace();
            if (!member(key)) {
                return false;
            }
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
                return true;
            }
            fail("expected ',' or '}'");
        }
    }

    // Walks the array at the position ('['): `element()` reads each value
    // (called past the white space before it) and says whether to go on.
    template <typename Element> bool elements(Element&& element) {
        ++p_;
        skipWhitespace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            skipWhitespace();
            if (!element()) {
                return false;
            }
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
                return true;
            }
            fail("expected ',' or ']'");
        }
    }

    // Checks the value at the position as strictly as reading it would,
    // keeping nothing. `depth` is the number of containers around it.
    void skipValue(int depth) {
        Anything anything;
        std::string room;
        (void)walkValue(anything, depth, room);
    }

    // Hands the value at the position to `handler` as it goes: null(),
    // boolean(bool), number(const Number&), text(std::string_view) with the
    // decoded UTF-8 (valid until the next call), startObject(),
    // key(std::string_view) answering a MemberAction (a skipped value is
    // checked by skipValue()), endObject(), startArray(), endArray(). Each
    // answers false to stop the walk, which then says false; a fault in the
    // text throws as everywhere.
    template <typename Handler> bool walk(Handler& handler, int depth = 0) {
        std::string room;
        return walkValue(handler, depth, room);
    }

    // --- Passing over without checking.

    // Past the string at the opening quote, by its closing quote alone: the
    // text between is not checked. `text` is the raw text between the
    // quotes; `escaped` says whether it holds a backslash. False when the
    // string does not end.
    bool passString(std::string_view& text, bool& escaped);
    // Past the value at the position by its quotes and brackets alone (a
    // scalar runs to the next ',', '}', ']' or white space). False when it
    // does not end where a value can.
    bool passValue();

private:
    // Moves past plain string text: ASCII that needs no escape and
    // well-formed multi-byte UTF-8. Stops at anything else (a quote, an
    // escape, a control character, a bad sequence, the end).
    void skipPlainText() {
        using namespace jsontext;
        // A local position: the scanner's own would be stored back at every
        // step, as a byte read may alias it.
        const unsigned char* p = p_;
        for (;;) {
            while (end_ - p >= 8) {
                uint64_t w;
                std::memcpy(&w, p, 8);
                if (blockNeedsCare(w)) {
                    break;
                }
                p += 8;
            }
            while (p < end_ && !byteNeedsCare(*p)) {
                ++p;
            }
            if (p == end_ || *p < 0x80) {
                p_ = p;
                return;
            }
            while (p < end_ && *p >= 0x80) {
                const size_t n = utf8SequenceLength(p, end_);
                if (n == 0) {
                    p_ = p;
                    return;
                }
                p += n;
            }
        }
    }

    void escape(std::string& out);
    uint32_t hex4();

    // The handler of a value skipped: it takes whatever the text holds.
    struct Anything {
        bool null() { return true; }
        bool boolean(bool) { return true; }
        bool number(const Number&) { return true; }
        bool text(std::string_view) { return true; }
        bool startObject() { return true; }
        MemberAction key(std::string_view) { return MemberAction::read; }
        bool endObject() { return true; }
        bool startArray() { return true; }
        bool endArray() { return true; }
    };

    template <typename Handler> bool walkValue(Handler& handler, int depth, std::string& room) {
        skipWhitespace();
        if (p_ == end_) {
            fail("unexpected end of input");
        }
        switch (*p_) {
        case '{':
            checkDepth(depth + 1);
            return handler.startObject() &&
                   members([&] { return stringView(room); },
                           [&](std::string_view key) {
                               switch (handler.key(key)) {
                               case MemberAction::read:
                                   return walkValue(handler, depth + 1, room);
                               case MemberAction::skip: {
                                   Anything anything;
                                   (void)walkValue(anything, depth + 1, room);
                                   return true;
                               }
                               case MemberAction::stop:
                                   break;
                               }
                               return false;
                           }) &&
                   handler.endObject();
        case '[':
            checkDepth(depth + 1);
            return handler.startArray() && elements([&] { return walkValue(handler, depth + 1, room); }) &&
                   handler.endArray();
        case '"':
            return handler.text(stringView(room));
        case 't':
            literal("true");
            return handler.boolean(true);
        case 'f':
            literal("false");
            return handler.boolean(false);
        case 'n':
            literal("null");
            return handler.null();
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
                return handler.number(number());
            }
            fail("unexpected character");
        }
    }

    const unsigned char* begin_;
    const unsigned char* p_;
    const unsigned char* end_;
};

} // namespace mirel
