#include "rpc/params.h"

#include "text/json_read.h"
#include "text/text_util.h"

namespace mirel_server::rpc {

namespace {

const json* member(const json& params, const char* key) {
    if (!params.is_object()) {
        return nullptr;
    }
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
}

} // namespace

std::optional<std::string> text_param(const json& params, const char* key) {
    const json* v = member(params, key);
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    return v->get<std::string>();
}

std::optional<std::string> filled_text_param(const json& params, const char* key) {
    auto v = text_param(params, key);
    if (v && v->empty()) {
        return std::nullopt;
    }
    return v;
}

std::string trimmed_param(const json& params, const char* key) {
    auto v = text_param(params, key);
    return v ? std::string(text::trim(*v)) : std::string();
}

std::optional<uint64_t> count_param(const json& params, const char* key) {
    const json* v = member(params, key);
    return v ? json_read::as_count(*v) : std::nullopt;
}

std::vector<std::string> strs_param(const json& value) {
    std::vector<std::string> out;
    if (!value.is_array()) {
        return out;
    }
    for (const auto& el : value) {
        if (el.is_string()) {
            out.push_back(el.get<std::string>());
        }
    }
    return out;
}

std::vector<std::string> list_param(const json& params, const char* key) {
    const json* v = member(params, key);
    return v && v->is_array() ? strs_param(*v) : std::vector<std::string>{};
}

} // namespace mirel_server::rpc
