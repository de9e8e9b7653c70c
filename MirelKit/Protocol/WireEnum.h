#pragma once

// The one idiom for enumerations that travel or are stored as their exact
// text. Each such enumeration specialises `EnumTexts` beside its declaration:
//
//     template <> struct EnumTexts<ChatRole> {
//         static constexpr std::string_view name = "chat role";
//         static constexpr std::array<EnumText<ChatRole>, 3> cases{{
//             {ChatRole::user, "user"}, {ChatRole::assistant, "assistant"}, {ChatRole::pass, "pass"}}};
//     };
//
// and then has, with no code of its own:
//  - `rawValue(e)` (QString) and `rawText(e)` (std::string_view);
//  - `fromRawValue<E>(text)`: an exact, case-sensitive match, nullopt for
//    any other text;
//  - `allCases<E>()` in the table's order;
//  - JSON as the text; reading anything else throws JsonReadError.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <QString>
#include <nlohmann/json.hpp>

#include "Protocol/JsonReadError.h"

namespace mirel {

template <typename E> struct EnumText {
    E value;
    std::string_view text;
};

// Primary left undefined: only the specialisations exist.
template <typename E> struct EnumTexts;

template <typename E>
concept TextEnum = std::is_enum_v<E> && requires {
    { EnumTexts<E>::name } -> std::convertible_to<std::string_view>;
    EnumTexts<E>::cases;
};

template <TextEnum E> constexpr std::string_view rawText(E value) {
    for (const auto& c : EnumTexts<E>::cases) {
        if (c.value == value) {
            return c.text;
        }
    }
    return {};
}

template <TextEnum E> QString rawValue(E value) {
    const std::string_view t = rawText(value);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

template <TextEnum E> constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& c : EnumTexts<E>::cases) {
        if (c.text == text) {
            return c.value;
        }
    }
    return std::nullopt;
}
template <TextEnum E> std::optional<E> fromRawValue(const QString& text) {
    return fromRawValue<E>(std::string_view(text.toStdString()));
}
// A literal would be ambiguous between the two forms above.
template <TextEnum E> constexpr std::optional<E> fromRawValue(const char* text) {
    return fromRawValue<E>(std::string_view(text));
}

template <TextEnum E> constexpr auto allCases() {
    constexpr auto& cases = EnumTexts<E>::cases;
    std::array<E, cases.size()> out{};
    for (size_t i = 0; i < cases.size(); ++i) {
        out[i] = cases[i].value;
    }
    return out;
}

} // namespace mirel

namespace nlohmann {
template <typename E> struct adl_serializer<E, std::enable_if_t<mirel::TextEnum<E>>> {
    template <typename Json> static void to_json(Json& j, E value) { j = std::string(mirel::rawText(value)); }
    template <typename Json> static void from_json(const Json& j, E& value) {
        const std::string name(mirel::EnumTexts<E>::name);
        if (!j.is_string()) {
            throw mirel::JsonReadError(name + " must be a string");
        }
        const auto& text = j.template get_ref<const std::string&>();
        const auto parsed = mirel::fromRawValue<E>(std::string_view(text));
        if (!parsed) {
            throw mirel::JsonReadError("unknown " + name + " \"" + text + "\"");
        }
        value = *parsed;
    }
};
} // namespace nlohmann
