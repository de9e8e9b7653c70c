#pragma once

// How a record travels as JSON.
//
// A record type T takes part in the wire protocol by giving itself
//   nlohmann::json toJson() const;                   // encodable
//   static T fromJson(const nlohmann::json& value);  // decodable, strict
// `fromJson` follows the rules of JsonReader (unknown keys ignored, null as
// absent, exact enumeration texts, whole 64-bit integers) and throws
// JsonReadError (or MirelError) when the value does not fit. The envelope
// records and the line codec are generic over such types; `nlohmann::json`
// itself stands for "any JSON value".

#include <concepts>

#include <nlohmann/json.hpp>

#include "Protocol/JsonReader.h"

namespace mirel {

template <typename T>
concept JsonEncodable = std::same_as<T, nlohmann::json> || requires(const T& v) {
    { v.toJson() } -> std::convertible_to<nlohmann::json>;
};

template <typename T>
concept JsonDecodable = std::same_as<T, nlohmann::json> || requires(const nlohmann::json& j) {
    { T::fromJson(j) } -> std::convertible_to<T>;
};

template <JsonEncodable T> nlohmann::json encodeJson(const T& value) {
    if constexpr (std::same_as<T, nlohmann::json>) {
        return value;
    } else {
        return value.toJson();
    }
}

template <JsonDecodable T> T decodeJson(const nlohmann::json& value) {
    if constexpr (std::same_as<T, nlohmann::json>) {
        return value;
    } else {
        return T::fromJson(value);
    }
}

} // namespace mirel
