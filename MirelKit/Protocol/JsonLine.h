#pragma once

// The codec's own JSON reader and writer for protocol lines. They build and
// read the same nlohmann::json values as the library's parser and dump(), but
// scan string contents in 8-byte blocks, which is where nearly all the time of
// a long reply or a stream of small deltas goes.
//
// Reading follows RFC 8259 strictly: one value, surrounded only by white space
// (space, tab, line feed, carriage return); strings must be well-formed UTF-8
// with valid escapes (surrogate escapes only in pairs); integers become
// unsigned (non-negative) or signed 64-bit values and fall back to a double
// when they do not fit, like the library; a repeated key keeps its last value.
// Nesting deeper than kMaxDepth is refused rather than risking the stack.
//
// Writing is compact: no white space, keys in the object's order, "/" and
// non-ASCII text left as they are, control characters escaped.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirel::jsonline {

inline constexpr int kMaxDepth = 512;

// Throws JsonReadError naming the byte offset of the first fault.
nlohmann::json parse(std::string_view text);

// Appends the compact text of `value` to `out`. Throws
// nlohmann::json::type_error (316) for a string that is not valid UTF-8.
void write(const nlohmann::json& value, std::string& out);
std::string write(const nlohmann::json& value);

} // namespace mirel::jsonline
