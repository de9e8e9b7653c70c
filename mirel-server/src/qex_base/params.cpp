#include "qex_base/params.h"

#include "text/text_util.h"

namespace mirel_server::qex_base {

namespace {

size_t text_bound(std::string_view key) {
    if (key == "name" || key == "oldName" || key == "newName") {
        return kMaxNameBytes;
    }
    if (key == "path" || key == "workspacePath") {
        return kMaxPathBytes;
    }
    return kMaxTextBytes;
}

// Depth-first over `value`, found under `key`.
std::optional<std::string> check_value(const nlohmann::json& value, const std::string& key, int depth) {
    if (value.is_string()) {
        const size_t bound = text_bound(key);
        if (value.get_ref<const std::string&>().size() > bound) {
            return key + ": longer than " + std::to_string(bound) + " bytes";
        }
        return std::nullopt;
    }
    if (depth > 8) {
        return key + ": nested too deeply";
    }
    if (value.is_array()) {
        if (value.size() > kMaxListItems) {
            return key + ": more than " + std::to_string(kMaxListItems) + " items";
        }
        for (const auto& item : value) {
            if (auto e = check_value(item, key, depth + 1)) {
                return e;
            }
        }
    } else if (value.is_object()) {
        if (value.size() > kMaxListItems) {
            return (key.empty() ? std::string("params") : key) + ": more than " +
                   std::to_string(kMaxListItems) + " members";
        }
        for (const auto& [k, v] : value.items()) {
            if (k.size() > kMaxTextBytes) {
                return std::string("a key longer than ") + std::to_string(kMaxTextBytes) + " bytes";
            }
            if (auto e = check_value(v, k, depth + 1)) {
                return e;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> beyond_bounds(const nlohmann::json& params) {
    return check_value(params, "", 0);
}

std::expected<json_read::Reader, std::string> params_reader(const nlohmann::json& params) {
    auto r = json_read::Reader::of(params);
    if (!r) {
        return std::unexpected(std::string("params: expected an object"));
    }
    return r;
}

std::expected<std::string, std::string> required_text(const json_read::Reader& r, const char* key,
                                                      const char* blank) {
    auto v = r.required_string(key);
    if (!v) {
        return std::unexpected(v.error());
    }
    std::string t(text::trim(*v));
    if (t.empty()) {
        return std::unexpected(std::string(blank));
    }
    return t;
}

std::expected<std::string, std::string> required_text(const nlohmann::json& params, const char* key,
                                                      const char* blank) {
    auto r = params_reader(params);
    if (!r) {
        return std::unexpected(r.error());
    }
    return required_text(*r, key, blank);
}

} // namespace mirel_server::qex_base
