#pragma once

// Small text rules the engine applies to wire values and files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirel_server::text {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Removes leading and trailing Unicode white space (ASCII spaces and
// controls \t\n\v\f\r as well as U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). Bytes that are not valid UTF-8
// are never removed.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// True when the text is empty after `trim`.
inline bool is_blank(std::string_view s) {
    return trim(s).empty();
}

// Number of Unicode scalar values (code points) in valid UTF-8; bytes of an
// invalid sequence count one each.
size_t scalar_count(std::string_view s);

// Invalid UTF-8 sequences replaced by U+FFFD, one per offending byte.
std::string lossy_utf8(std::string_view bytes);

// Pieces of `s` between runs of white space (the set `trim` removes);
// empty pieces are dropped.
std::vector<std::string_view> split_white_space(std::string_view s);

// The piece of `s` that split_white_space would give next from byte `at`
// on, with `at` moved past it; empty once no piece is left. A caller that
// needs only the first few pieces of a long text stops early with it.
std::string_view next_white_space_piece(std::string_view s, size_t& at);

// Decodes the UTF-8 sequence at byte `i` into `cp`; returns its length, or 0
// when the bytes there are not a valid sequence.
size_t decode_scalar(std::string_view s, size_t i, uint32_t& cp);

// True when `s` holds a NUL byte: a system call taking it as a C string
// would see only what comes before it.
inline bool holds_nul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

// ASCII letters lowered; every other byte unchanged.
std::string ascii_lower(std::string_view s);

} // namespace mirel_server::text
