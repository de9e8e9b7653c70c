#pragma once

// Reading a request's parameters. Every reader takes the "params" value as
// it came: anything but an object makes every parameter missing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirel_server::rpc {

using json = nlohmann::json;

// The member's value when it is a string.
std::optional<std::string> text_param(const json& params, const char* key);
// The same, but an empty string is missing too.
std::optional<std::string> filled_text_param(const json& params, const char* key);
// text_param with white space trimmed, "" when missing.
std::string trimmed_param(const json& params, const char* key);
// The member's value when it is a JSON integer that is not negative; floats,
// strings and negatives are missing.
std::optional<uint64_t> count_param(const json& params, const char* key);
// The string elements of an array, in order, unchanged; others skipped.
std::vector<std::string> strs_param(const json& value);
// strs_param of the member when it is an array, else empty.
std::vector<std::string> list_param(const json& params, const char* key);

} // namespace mirel_server::rpc
