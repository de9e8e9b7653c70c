#pragma once

// Shared plumbing of the enumerations that travel as their exact wire text.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <QString>
#include <nlohmann/json.hpp>

namespace mirel::wire {

template <typename E, size_t N> struct EnumTable {
    std::array<std::string_view, N> texts; // indexed by the case's value

    std::string_view rawValue(E value) const { return texts[static_cast<size_t>(value)]; }
    QString rawValueQ(E value) const {
        auto t = rawValue(value);
        return QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
    }
    std::optional<E> fromRawValue(std::string_view text) const {
        for (size_t i = 0; i < N; ++i) {
            if (texts[i] == text) {
                return static_cast<E>(i);
            }
        }
        return std::nullopt;
    }
    std::optional<E> fromRawValue(const QString& text) const { return fromRawValue(text.toStdString()); }

    void toJson(nlohmann::json& j, E value) const { j = std::string(rawValue(value)); }
    void fromJson(const nlohmann::json& j, E& value, const char* what) const {
        if (!j.is_string()) {
            throw nlohmann::json::type_error::create(302, std::string(what) + " must be a string", &j);
        }
        auto parsed = fromRawValue(j.get_ref<const std::string&>());
        if (!parsed) {
            throw nlohmann::json::other_error::create(
                501, std::string("unknown ") + what + " \"" + j.get<std::string>() + "\"", &j);
        }
        value = *parsed;
    }
};

} // namespace mirel::wire
