#pragma once

// The codec's own JSON reader and writer for protocol lines. They build and
// read the same nlohmann::json values as the library's parser and dump(), but
// scan string contents in 8-byte blocks, which is where nearly all the time of
// a long reply or a stream of small deltas goes.
//
// Reading takes what JsonScanner takes (its rules are written there): one
// value, surrounded only by white space; integers become unsigned
// (non-negative) or signed 64-bit values and fall back to a double when they
// do not fit, like the library; a repeated key keeps its last value.
//
// Writing is compact: no white space, keys in the object's order, "/" and
// non-ASCII text left as they are, control characters escaped.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Protocol/JsonScanner.h"

namespace mirel::jsonline {

inline constexpr int kMaxDepth = JsonScanner::kMaxDepth;

// A notification line in its plainest form, read without building a
// document: top-level members "jsonrpc" and "method" (text), "seq" (a whole
// number within 64 bits) and "params" (an object of text or null members),
// each at most once and in any order. What nearly every line of a stream
// looks like.
//
// The texts are views: into the line itself where a string has no escape
// (the usual case), else into the record's own rooms. They stay valid while
// the line does and until the record is read into again.
struct FlatNotification {
    struct Member {
        std::string_view key;
        std::string_view value;
        bool isNull = false;
    };
    std::string_view jsonrpc;
    std::string_view method;
    uint64_t seq = 0;
    std::vector<Member> params;
    bool hasJsonRpc = false, hasMethod = false, hasSeq = false, hasParams = false;
    // Decoded strings that held escapes, kept (with their room) from line to
    // line; a deque, so that a string never moves while a view shows it.
    std::deque<std::string> rooms;
    size_t roomsUsed = 0;
};

// Reads `line` into `out` when it has the flat form above; false for any
// other line (another member, an "id", a nested or null value, a repeated
// key, a fault), which the caller then reads in full with parse().
bool readFlatNotification(std::string_view line, FlatNotification& out);

// Throws JsonReadError naming the byte offset of the first fault.
nlohmann::json parse(std::string_view text);

// Appends the compact text of `value` to `out`. Throws
// nlohmann::json::type_error (316) for a string that is not valid UTF-8.
void write(const nlohmann::json& value, std::string& out);
std::string write(const nlohmann::json& value);

// Appends `utf8` as a JSON string (quotes included), escaped as write()
// escapes it. Throws nlohmann::json::type_error (316) for invalid UTF-8.
void writeString(std::string_view utf8, std::string& out);

} // namespace mirel::jsonline
