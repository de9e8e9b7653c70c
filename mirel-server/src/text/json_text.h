#pragma once

// Writing JSON text: the engine's one string escaper and its one compact
// rendering, both byte for byte what nlohmann's compact dump writes.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirel_server::json_text {

// Compact text, keys in the value's own order; invalid UTF-8 is replaced by
// U+FFFD, never thrown.
std::string compact(const nlohmann::json& value);

// Appends the inside of a JSON string: '"' and '\' escaped, control
// characters as \b \f \n \r \t or \u00xx, every other byte as it is (no
// ASCII escaping, no UTF-8 check). With `escape_del` U+007F is written as
// \u007f too.
void append_escaped(std::string& out, std::string_view text, bool escape_del = false);

// Appends a whole JSON string, quotes included, exactly as compact() writes
// that string (invalid UTF-8 replaced).
void append_string(std::string& out, std::string_view text);

} // namespace mirel_server::json_text
