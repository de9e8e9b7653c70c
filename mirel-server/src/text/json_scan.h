#pragma once

// The engine's one low-level reader of JSON text: white space, literals,
// numbers and strings with their escapes, as RFC 8259 writes them. The
// readers built on it (the params reader, the request envelope, the wire
// styles' event readers) decide what to build of the pieces; each piece is
// read here and nowhere else.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "text/text_util.h"

namespace mirel_server::json_scan {

// How the bytes beyond ASCII inside a string are taken.
enum class Utf8 {
    known_valid, // the whole text was checked before
    check,       // each string's runs are checked as they are read
};

// A position in one JSON text. Every reader returns false on text it does
// not read, leaving the position somewhere inside the piece.
class Cursor {
public:
    explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool at_end() const { return p_ == end_; }
    // The byte at the position; only when not at the end.
    char peek() const { return *p_; }
    // The byte at the position is `c`: it is consumed.
    [[gnu::always_inline]] bool take(char c) {
        if (p_ != end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    // JSON's four white space bytes.
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skip_space() {
        const char* p = p_;
        while (p != end_ && is_space(*p)) {
            ++p;
        }
        p_ = p;
    }

    // `word` ("true", "false", "null") is next: it is consumed.
    bool literal(std::string_view word) {
        if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    // A number as the grammar writes it, its text into `token`; its value
    // is for the caller to read.
    [[gnu::always_inline]] bool number(std::string_view& token) {
        const char* at = p_;
        take('-');
        if (take('0')) {
            // one zero, no more digits
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits()) {
            return false;
        }
        if (take('e') || take('E')) {
            if (!take('+')) {
                take('-');
            }
            if (!digits()) {
                return false;
            }
        }
        token = std::string_view(at, static_cast<size_t>(p_ - at));
        return true;
    }

    // At '"': the string's text appended to `*out` (when given; else only
    // read). Escapes are decoded, a surrogate pair becomes its one scalar
    // value; a lone surrogate, an unknown escape, a control byte or (under
    // Utf8::check) bytes that are not UTF-8 refuse the string.
    template <Utf8 rule> bool string(std::string* out) {
        ++p_; // '"'
        for (;;) {
            const char* run = p_;
            const bool high = plain_run();
            if constexpr (rule == Utf8::check) {
                if (high && !text::is_valid_utf8(std::string_view(run, static_cast<size_t>(p_ - run)))) {
                    return false;
                }
            }
            if (out && p_ != run) {
                out->append(run, p_);
            }
            if (p_ == end_) {
                return false;
            }
            const char c = *p_++;
            if (c == '"') {
                return true;
            }
            if (c != '\\' || p_ == end_) {
                return false; // a control byte, or the text ends
            }
            const char e = *p_++;
            if (e == 'u') {
                if (!unicode_escape(out)) {
                    return false;
                }
                continue;
            }
            const char plain = unescaped(e);
            if (plain == 0) {
                return false;
            }
            if (out) {
                out->push_back(plain);
            }
        }
    }

    // At '"': a string without escapes or control bytes (the text is known
    // to be UTF-8), its inside into `inside`.
    [[gnu::always_inline]] bool plain_string(std::string_view& inside) {
        const char* begin = ++p_;
        plain_run();
        if (p_ == end_ || *p_ != '"') {
            return false;
        }
        inside = std::string_view(begin, static_cast<size_t>(p_++ - begin));
        return true;
    }

    // The text of the value that starts here, up to where it ends, without
    // reading it: brackets are matched outside strings, a string runs to its
    // closing quote, anything else to the next ',', '}' or white space.
    // Whether it is JSON is for a reader to say.
    bool value_extent(std::string_view& text) {
        if (p_ == end_) {
            return false;
        }
        const char* begin = p_;
        auto found = [&] {
            text = std::string_view(begin, static_cast<size_t>(p_ - begin));
            return true;
        };
        if (*p_ == '"') {
            return skip_string_loosely() && found();
        }
        if (*p_ == '{' || *p_ == '[') {
            int depth = 0;
            while (p_ != end_) {
                const char c = *p_;
                if (c == '"') {
                    if (!skip_string_loosely()) {
                        return false;
                    }
                    continue;
                }
                ++p_;
                if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    return found();
                }
            }
            return false;
        }
        while (p_ != end_ && *p_ != ',' && *p_ != '}' && !is_space(*p_)) {
            ++p_;
        }
        return found();
    }

    // Nesting depth of the arrays and objects in `text`, without reading it,
    // stopping early once it passes `limit`; string contents are skipped.
    static int nesting_depth(std::string_view text, int limit) {
        Cursor in(text);
        int depth = 0;
        int deepest = 0;
        while (in.p_ != in.end_) {
            const char c = *in.p_;
            if (c == '"') {
                if (!in.skip_string_loosely()) {
                    break;
                }
                continue;
            }
            ++in.p_;
            if (c == '[' || c == '{') {
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > limit) {
                        return deepest;
                    }
                }
            } else if (c == ']' || c == '}') {
                --depth;
            }
        }
        return deepest;
    }

private:
    [[gnu::always_inline]] bool digits() {
        const char* p = p_;
        while (p != end_ && *p >= '0' && *p <= '9') {
            ++p;
        }
        const bool some = p != p_;
        p_ = p;
        return some;
    }

    // Past the bytes of a string that stand for themselves (none is '"',
    // '\' or below 0x20): the first few one at a time, as short runs (keys,
    // the bytes between escapes) are the most; then eight at a time. True
    // when one of them is beyond ASCII.
    [[gnu::always_inline]] bool plain_run() {
        unsigned char bits = 0;
        constexpr size_t kByteAtATime = 32;
        if (static_cast<size_t>(end_ - p_) <= kByteAtATime) {
            p_ = plain_bytes(p_, end_, bits);
            return (bits & 0x80) != 0;
        }
        const char* stop = p_ + kByteAtATime;
        p_ = plain_bytes(p_, stop, bits);
        if (p_ != stop) {
            return (bits & 0x80) != 0;
        }
        return long_run() || (bits & 0x80) != 0;
    }

    // The rest of a long run, eight bytes at a time; apart, so that a short
    // string sets up none of it.
    [[gnu::noinline]] bool long_run() {
        const char* p = p_;
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHighs = 0x8080808080808080ull;
        auto has_zero = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
        uint64_t seen = 0;
        while (end_ - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            if (((w - kOnes * 0x20) & ~w & kHighs) != 0 || has_zero(w ^ (kOnes * '"')) ||
                has_zero(w ^ (kOnes * '\\'))) {
                break;
            }
            seen |= w;
            p += 8;
        }
        unsigned char bits = 0;
        p_ = plain_bytes(p, end_, bits);
        return (seen & kHighs) != 0 || (bits & 0x80) != 0;
    }

    // Past the plain bytes from `p` to `stop` at the most, one at a time
    // (in a local: the member would be stored at every step); each one
    // seen or-ed into `bits`.
    [[gnu::always_inline]] static const char* plain_bytes(const char* p, const char* stop,
                                                          unsigned char& bits) {
        // One look-up a byte: '"', '\\' and the bytes below 0x20 end a run.
        struct Table {
            bool ends[256] = {};
        };
        static constexpr Table kTable = [] {
            Table t;
            for (int c = 0; c < 0x20; ++c) {
                t.ends[c] = true;
            }
            t.ends[static_cast<unsigned char>('"')] = true;
            t.ends[static_cast<unsigned char>('\\')] = true;
            return t;
        }();
        for (; p != stop; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (kTable.ends[c]) {
                break;
            }
            bits |= c;
        }
        return p;
    }

    // At '"': to just past the closing one, an escaped byte skipped whole;
    // false when the text ends first.
    bool skip_string_loosely() {
        ++p_;
        for (;;) {
            plain_run();
            if (p_ == end_) {
                return false;
            }
            const char c = *p_++;
            if (c == '"') {
                return true;
            }
            if (c == '\\') {
                if (p_ == end_) {
                    return false;
                }
                ++p_; // the escaped byte, whatever it is
            }
            // a control byte: not for this reading to judge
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

    bool hex4(uint32_t& out) {
        if (end_ - p_ < 4) {
            return false;
        }
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = hex_digit(p_[k]);
            if (d < 0) {
                return false;
            }
            out = out << 4 | static_cast<uint32_t>(d);
        }
        p_ += 4;
        return true;
    }

    static void put_utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // The byte a one-letter escape ("\n") stands for; 0 for none.
    static char unescaped(char e) {
        struct Table {
            char of[256] = {};
        };
        static constexpr Table kTable = [] {
            Table t;
            t.of[static_cast<unsigned char>('"')] = '"';
            t.of[static_cast<unsigned char>('\\')] = '\\';
            t.of[static_cast<unsigned char>('/')] = '/';
            t.of[static_cast<unsigned char>('b')] = '\b';
            t.of[static_cast<unsigned char>('f')] = '\f';
            t.of[static_cast<unsigned char>('n')] = '\n';
            t.of[static_cast<unsigned char>('r')] = '\r';
            t.of[static_cast<unsigned char>('t')] = '\t';
            return t;
        }();
        return kTable.of[static_cast<unsigned char>(e)];
    }

    // Just past "\u": its scalar value onto `*out`, a surrogate pair as one.
    bool unicode_escape(std::string* out) {
        uint32_t cp = 0;
        if (!hex4(cp)) {
            return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate stands only before a low one.
            uint32_t low = 0;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        if (out) {
            put_utf8(*out, cp);
        }
        return true;
    }

    const char* p_;
    const char* end_;
};

} // namespace mirel_server::json_scan
