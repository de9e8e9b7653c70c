#pragma once

// Strict reading of JSON records on the engine side.
//
// Rules: keys a record does not name are ignored; null counts as absent for
// an optional member (and as missing for a required one); enumerations are
// read by their exact text; integers must be whole numbers that fit 64 bits.
// Violations are returned as an error text naming the key.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirel_server::json_read {

using json = nlohmann::json;

// Parses one JSON text; error text on malformed input.
std::expected<json, std::string> parse(std::string_view text);
// The same, but an object that names one key twice is refused as well.
std::expected<json, std::string> parse_unique_keys(std::string_view text);
// The value nlohmann's parse builds from `text` (a discarded value where it
// refuses the text), without its lexer's byte-at-a-time copy of each
// string for the usual text: objects, arrays, plain strings and numbers are
// read here (through the engine's one JSON scanner), anything unusual (a
// byte order mark, a lone surrogate escape, nesting past 256, an error) is
// left to nlohmann's parse itself.
json parse_or_discarded(std::string_view text);

// A field reader over one object. Each accessor returns the value or an
// error text "<key>: <why>".
class Reader {
public:
    // Error when `value` is not an object.
    static std::expected<Reader, std::string> of(const json& value);

    bool has(std::string_view key) const; // present and not null

    std::expected<std::string, std::string> required_string(std::string_view key) const;
    std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
    std::expected<bool, std::string> required_bool(std::string_view key) const;
    std::expected<std::optional<bool>, std::string> optional_bool(std::string_view key) const;
    std::expected<int64_t, std::string> required_i64(std::string_view key) const;
    std::expected<std::optional<int64_t>, std::string> optional_i64(std::string_view key) const;
    std::expected<uint64_t, std::string> required_u64(std::string_view key) const;
    std::expected<std::optional<uint64_t>, std::string> optional_u64(std::string_view key) const;
    std::expected<const json*, std::string> required_object(std::string_view key) const;
    std::expected<const json*, std::string>
    optional_object(std::string_view key) const; // nullptr when absent
    std::expected<const json*, std::string> required_array(std::string_view key) const;
    std::expected<const json*, std::string> optional_array(std::string_view key) const; // nullptr when absent
    std::expected<std::vector<std::string>, std::string> optional_string_array(std::string_view key) const;

    const json& raw() const { return *obj_; }

private:
    explicit Reader(const json* obj) : obj_(obj) {}
    const json* find(std::string_view key) const;
    const json* obj_;
};

// Whole-number views of a JSON number (no rounding through a double).
std::optional<int64_t> as_i64(const json& v);
std::optional<uint64_t> as_u64(const json& v);
// A count: a JSON integer that is not negative. Unlike as_u64, a float is
// never one, not even a whole one.
std::optional<uint64_t> as_count(const json& v);

} // namespace mirel_server::json_read
