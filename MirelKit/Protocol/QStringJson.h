#pragma once

// nlohmann-json support for QString (UTF-8 on the wire).
#include <QString>
#include <nlohmann/json.hpp>

namespace nlohmann {
template <> struct adl_serializer<QString> {
    static void to_json(json& j, const QString& s) { j = s.toStdString(); }
    static void from_json(const json& j, QString& s) {
        s = QString::fromStdString(j.get_ref<const std::string&>());
    }
};
} // namespace nlohmann
