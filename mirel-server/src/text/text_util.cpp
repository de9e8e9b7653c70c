#include "text/text_util.h"

#include <cstdint>
#include <cstring>

namespace mirel_server::text {

namespace {

// Decodes one scalar at `i`; returns its length, 0 when the bytes there are
// not a valid sequence.
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t len;
    uint32_t min;
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool is_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        // Fast path over ASCII runs, eight bytes at a time.
        if (i + 8 <= bytes.size()) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        uint32_t cp;
        size_t n = decode(bytes, i, cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string_view trim_start(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        uint32_t cp;
        size_t n = decode(s, i, cp);
        if (n == 0 || !is_space(cp))
            break;
        i += n;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        // Step back to the start of the last sequence (at most 4 bytes).
        size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        uint32_t cp;
        size_t n = decode(s, start, cp);
        if (n == 0 || start + n != end || !is_space(cp))
            break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
    return trim_end(trim_start(s));
}

size_t scalar_count(std::string_view s) {
    size_t count = 0, i = 0;
    while (i < s.size()) {
        // ASCII, most of a long text, eight bytes at a time.
        if (i + 8 <= s.size()) {
            uint64_t word;
            std::memcpy(&word, s.data() + i, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                count += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            ++count;
            continue;
        }
        uint32_t cp;
        size_t n = decode(s, i, cp);
        i += n == 0 ? 1 : n;
        ++count;
    }
    return count;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        uint32_t cp;
        size_t n = decode(bytes, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view next_white_space_piece(std::string_view s, size_t& at) {
    size_t i = at;
    size_t start = std::string_view::npos;
    while (i < s.size()) {
        uint32_t cp;
        size_t n = decode(s, i, cp);
        bool space = n != 0 && is_space(cp);
        if (n == 0) {
            n = 1;
        }
        if (space) {
            if (start != std::string_view::npos) {
                at = i + n;
                return s.substr(start, i - start);
            }
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += n;
    }
    at = s.size();
    return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> out;
    size_t at = 0;
    for (std::string_view piece = next_white_space_piece(s, at); !piece.empty();
         piece = next_white_space_piece(s, at)) {
        out.push_back(piece);
    }
    return out;
}

size_t decode_scalar(std::string_view s, size_t i, uint32_t& cp) {
    return i < s.size() ? decode(s, i, cp) : 0;
}

} // namespace mirel_server::text
