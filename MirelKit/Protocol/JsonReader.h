#pragma once

// Strict reading of wire and file records.
//
// Rules shared by every record of the application:
//  - keys a record does not name are ignored;
//  - null counts as absent for an optional member (and as missing for a
//    required one);
//  - enumerations are read by their exact wire text;
//  - integers must be whole numbers that fit 64 bits (no rounding through a
//    double).
// Any violation throws JsonReadError naming the key; callers map it to their
// own error (INVALID_PROTOCOL_FRAME on the wire, a logged default for files).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "Protocol/JsonReadError.h"
#include "Protocol/QStringJson.h"
#include "Protocol/WireEnum.h"

namespace mirel {

// Parses text as JSON; throws JsonReadError on malformed input.
nlohmann::json parseJsonStrict(std::string_view text);

class JsonReader {
public:
    // Throws unless `value` is an object. `context` prefixes error texts.
    explicit JsonReader(const nlohmann::json& value, std::string context = {});

    const nlohmann::json& raw() const { return obj_; }
    bool has(const char* key) const; // present and not null

    QString requiredString(const char* key) const;
    std::optional<QString> optionalString(const char* key) const;
    std::string requiredStdString(const char* key) const;
    std::optional<std::string> optionalStdString(const char* key) const;

    bool requiredBool(const char* key) const;
    std::optional<bool> optionalBool(const char* key) const;

    int64_t requiredInt64(const char* key) const;
    std::optional<int64_t> optionalInt64(const char* key) const;
    uint64_t requiredUInt64(const char* key) const;
    std::optional<uint64_t> optionalUInt64(const char* key) const;

    double requiredDouble(const char* key) const;
    std::optional<double> optionalDouble(const char* key) const;

    const nlohmann::json& requiredObject(const char* key) const;
    const nlohmann::json* optionalObject(const char* key) const;
    const nlohmann::json& requiredArray(const char* key) const;
    const nlohmann::json* optionalArray(const char* key) const;
    // Any JSON value, present and not null.
    const nlohmann::json& requiredValue(const char* key) const;

    std::vector<QString> requiredStringArray(const char* key) const;
    std::optional<std::vector<QString>> optionalStringArray(const char* key) const;

    // Enumerations, by their exact text (see WireEnum.h).
    template <TextEnum E> E requiredEnum(const char* key) const {
        auto text = requiredStdString(key);
        if (auto value = fromRawValue<E>(std::string_view(text))) {
            return *value;
        }
        fail(key, "unknown value \"" + text + "\"");
    }
    template <TextEnum E> std::optional<E> optionalEnum(const char* key) const {
        if (!has(key)) {
            return std::nullopt;
        }
        return requiredEnum<E>(key);
    }

    // Nested readers.
    JsonReader object(const char* key) const { return JsonReader(requiredObject(key), path(key)); }

    [[noreturn]] void fail(const char* key, const std::string& why) const;

    // Whole-number conversion of a JSON number, shared with array elements.
    static std::optional<int64_t> asInt64(const nlohmann::json& v);
    static std::optional<uint64_t> asUInt64(const nlohmann::json& v);

private:
    const nlohmann::json* find(const char* key) const;
    std::string path(const char* key) const;

    const nlohmann::json& obj_;
    std::string context_;
};

} // namespace mirel
