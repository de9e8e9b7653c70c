#pragma once

// nlohmann-json support for QString (UTF-8 on the wire).
#include <string>

#include <QString>
#include <QStringEncoder>
#include <nlohmann/json.hpp>

namespace nlohmann {
template <> struct adl_serializer<QString> {
    static void to_json(json& j, const QString& s) {
        // Straight into the std::string the JSON value keeps: toStdString()
        // would build a QByteArray first and copy it, which shows up on long
        // texts.
        std::string utf8;
        QStringEncoder encoder(QStringEncoder::Utf8);
        utf8.resize_and_overwrite(
            static_cast<size_t>(encoder.requiredSpace(s.size())),
            [&](char* buf, size_t) { return static_cast<size_t>(encoder.appendToBuffer(buf, s) - buf); });
        j = std::move(utf8);
    }
    static void from_json(const json& j, QString& s) {
        s = QString::fromStdString(j.get_ref<const std::string&>());
    }
};
} // namespace nlohmann
