#include "Protocol/JsonReader.h"

#include <cmath>
#include <limits>

namespace mirel {

nlohmann::json parseJsonStrict(std::string_view text) {
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // A syntax fault, and a number too large for a double (which the
        // library reports as out of range rather than as a parse error).
        throw JsonReadError(std::string("malformed JSON: ") + e.what());
    }
}

JsonReader::JsonReader(const nlohmann::json& value, std::string context)
    : obj_(value), context_(std::move(context)) {
    if (!obj_.is_object()) {
        throw JsonReadError((context_.empty() ? std::string("value") : context_) + ": expected an object");
    }
}

std::string JsonReader::path(const char* key) const {
    return context_.empty() ? std::string(key) : context_ + "." + key;
}

void JsonReader::fail(const char* key, const std::string& why) const {
    throw JsonReadError(path(key) + ": " + why);
}

const nlohmann::json* JsonReader::find(const char* key) const {
    auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

bool JsonReader::has(const char* key) const { return find(key) != nullptr; }

std::string JsonReader::requiredStdString(const char* key) const {
    auto v = find(key);
    if (!v) {
        fail(key, "missing");
    }
    if (!v->is_string()) {
        fail(key, "expected a string");
    }
    return v->get<std::string>();
}

std::optional<std::string> JsonReader::optionalStdString(const char* key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredStdString(key);
}

QString JsonReader::requiredString(const char* key) const { return QString::fromStdString(requiredStdString(key)); }

std::optional<QString> JsonReader::optionalString(const char* key) const {
    auto s = optionalStdString(key);
    if (!s) {
        return std::nullopt;
    }
    return QString::fromStdString(*s);
}

bool JsonReader::requiredBool(const char* key) const {
    auto v = find(key);
    if (!v) {
        fail(key, "missing");
    }
    if (!v->is_boolean()) {
        fail(key, "expected a boolean");
    }
    return v->get<bool>();
}

std::optional<bool> JsonReader::optionalBool(const char* key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredBool(key);
}

std::optional<int64_t> JsonReader::asInt64(const nlohmann::json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        return v.get<int64_t>();
    }
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<int64_t>(u);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // 2^63 is the first double outside int64's range.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            return static_cast<int64_t>(d);
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> JsonReader::asUInt64(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        return v.get<uint64_t>();
    }
    if (v.is_number_integer()) {
        auto i = v.get<int64_t>();
        if (i < 0) {
            return std::nullopt;
        }
        return static_cast<uint64_t>(i);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0) {
            return static_cast<uint64_t>(d);
        }
    }
    return std::nullopt;
}

int64_t JsonReader::requiredInt64(const char* key) const {
    auto v = find(key);
    if (!v) {
        fail(key, "missing");
    }
    auto r = asInt64(*v);
    if (!r) {
        fail(key, "expected a whole 64-bit integer");
    }
    return *r;
}

std::optional<int64_t> JsonReader::optionalInt64(const char* key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredInt64(key);
}

uint64_t JsonReader::requiredUInt64(const char* key) const {
    auto v = find(key);
    if (!v) {
        fail(key, "missing");
    }
    auto r = asUInt64(*v);
    if (!r) {
        fail(key, "expected an unsigned whole 64-bit integer");
    }
    return *r;
}

std::optional<uint64_t> JsonReader::optionalUInt64(const char* key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredUInt64(key);
}

double JsonReader::requiredDouble(const char* key) const {
    auto v = find(key);
    if (!v) {
        fail(key, "missing");
    }
    if (!v->is_number()) {
        fail(key, "expected a number");
    }
    return v->get<double>();
}

std::optional<double> JsonReader::optionalDouble(const char* key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredDouble(key);
}

const nlohmann::json& JsonReader::requiredObject(const char* key) const {
    auto v = find(key);
    if (!v) {
        fail(key, "missing");
    }
    if (!v->is_object()) {
        fail(key, "expected an object");
    }
    return *v;
}

const nlohmann::json* JsonReader::optionalObject(const char* key) const {
    if (!has(key)) {
        return nullptr;
    }
    return &requiredObject(key);
}

const nlohmann::json& JsonReader::requiredArray(const char* key) const {
    auto v = find(key);
    if (!v) {
        fail(key, "missing");
    }
    if (!v->is_array()) {
        fail(key, "expected an array");
    }
    return *v;
}

const nlohmann::json* JsonReader::optionalArray(const char* key) const {
    if (!has(key)) {
        return nullptr;
    }
    return &requiredArray(key);
}

const nlohmann::json& JsonReader::requiredValue(const char* key) const {
    auto v = find(key);
    if (!v) {
        fail(key, "missing");
    }
    return *v;
}

std::vector<QString> JsonReader::requiredStringArray(const char* key) const {
    const auto& arr = requiredArray(key);
    std::vector<QString> out;
    out.reserve(arr.size());
    for (const auto& e : arr) {
        if (!e.is_string()) {
            fail(key, "expected an array of strings");
        }
        out.push_back(QString::fromStdString(e.get<std::string>()));
    }
    return out;
}

std::optional<std::vector<QString>> JsonReader::optionalStringArray(const char* key) const {
    if (!has(key)) {
        return std::nullopt;
    }
    return requiredStringArray(key);
}

} // namespace mirel
