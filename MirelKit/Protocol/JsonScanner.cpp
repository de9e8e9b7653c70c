#include "Protocol/JsonScanner.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace mirel {

namespace {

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
// "." means. Infinity is then refused.
double strtodC(const char* begin, const char* end) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    std::string copy(begin, end);
    return strtod_l(copy.c_str(), nullptr, cLocale);
}

} // namespace

void JsonScanner::fail(const char* why) const {
    throw JsonReadError("malformed JSON at byte " + std::to_string(p_ - begin_) + ": " + why);
}

uint32_t JsonScanner::hex4() {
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

void JsonScanner::escape(std::string& out) {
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

void JsonScanner::string(std::string& out) {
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

JsonScanner::Number JsonScanner::number() {
    const char* start = reinterpret_cast<const char*>(p_);
    const bool negative = p_ < end_ && *p_ == '-';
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
    Number out;
    if (integral) {
        if (negative) {
            auto [ptr, ec] = std::from_chars(start, stop, out.signedValue);
            if (ec == std::errc() && ptr == stop) {
                out.kind = Number::Kind::signedInteger;
                return out;
            }
        } else {
            auto [ptr, ec] = std::from_chars(start, stop, out.unsignedValue);
            if (ec == std::errc() && ptr == stop) {
                out.kind = Number::Kind::unsignedInteger;
                return out;
            }
        }
        // Too large for 64 bits: a double.
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(start, stop, d);
    if (ec != std::errc() || ptr != stop) {
        d = strtodC(start, stop);
    }
    if (!std::isfinite(d)) {
        fail("number out of range");
    }
    out.kind = Number::Kind::real;
    out.realValue = d;
    return out;
}

uint64_t JsonScanner::wholeNumber() {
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

namespace {

// Past the string whose opening quote is at `open`, found by its closing
// quote alone; nullptr when it does not end. `escaped` tells whether it
// holds a backslash.
const char* stringEnd(const char* open, const char* end, bool& escaped) {
    escaped = false;
    const char* p = open + 1;
    for (;;) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
        if (!quote) {
            return nullptr;
        }
        // A quote after an odd run of backslashes is part of the text.
        const char* b = quote;
        while (b > p && b[-1] == '\\') {
            --b;
        }
        if (b != quote || std::memchr(p, '\\', size_t(b - p))) {
            escaped = true;
        }
        if ((quote - b) % 2 == 0) {
            return quote + 1;
        }
        p = quote + 1;
    }
}

} // namespace

bool JsonScanner::passString(std::string_view& text, bool& escaped) {
    const char* const open = reinterpret_cast<const char*>(p_);
    const char* const past = stringEnd(open, reinterpret_cast<const char*>(end_), escaped);
    if (!past) {
        return false;
    }
    text = std::string_view(open + 1, size_t(past - open - 2));
    p_ = reinterpret_cast<const unsigned char*>(past);
    return true;
}

bool JsonScanner::passValue() {
    // A local position: the scanner's own would be stored back at every
    // byte, as a byte read may alias it.
    const char* p = reinterpret_cast<const char*>(p_);
    const char* const end = reinterpret_cast<const char*>(end_);
    const auto done = [&](const char* at) {
        p_ = reinterpret_cast<const unsigned char*>(at);
        return true;
    };
    if (p >= end) {
        return false;
    }
    bool escaped = false;
    if (*p == '"') {
        p = stringEnd(p, end, escaped);
        return p && done(p);
    }
    if (*p == '{' || *p == '[') {
        int depth = 0;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                p = stringEnd(p, end, escaped);
                if (!p) {
                    return false;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    return done(p + 1);
                }
            }
            ++p;
        }
        return false;
    }
    while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\t' && *p != '\n' &&
           *p != '\r') {
        ++p;
    }
    return done(p);
}

} // namespace mirel
