#pragma once

// Strict reading of the stand-in's request params: wrong types and missing
// fields are refused with a message that names the field.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "text/error_code.h"
#include "text/json_read.h"

namespace mirel_server::qex_base {

// Why a request was refused: an engine error code and a sentence.
struct Refusal {
    ErrorCode code;
    std::string message;
};

// The first failure among several field reads, if any.
template <class... R> std::optional<std::string> first_error(const R&... reads) {
    std::optional<std::string> out;
    ((out || reads ? void() : void(out = reads.error())), ...);
    return out;
}

// The longest text the stand-in keeps of a client value, by kind: names
// (of bots, workspaces, tags), folder paths, and every other text (ids,
// colours, kinds, modes); and the longest list a request may carry.
inline constexpr size_t kMaxNameBytes = 512;
inline constexpr size_t kMaxPathBytes = 4096;
inline constexpr size_t kMaxTextBytes = 256;
inline constexpr size_t kMaxListItems = 256;

// Checks every text and list in `params` against the bounds above, by the
// key it sits under ("name", "oldName", "newName" are names; "path" and
// "workspacePath" paths; any other key a text; every array a list); the
// refusal ("<key>: longer than <n> bytes", "<key>: more than <n> items")
// for the first value beyond its bound.
std::optional<std::string> beyond_bounds(const nlohmann::json& params);

// A reader over the params object; "params: expected an object" otherwise.
std::expected<json_read::Reader, std::string> params_reader(const nlohmann::json& params);

// A required text field, trimmed; `blank` is the refusal for a blank one.
std::expected<std::string, std::string> required_text(const json_read::Reader& r, const char* key,
                                                      const char* blank);
// The same read straight from the params object.
std::expected<std::string, std::string> required_text(const nlohmann::json& params, const char* key,
                                                      const char* blank);

} // namespace mirel_server::qex_base
