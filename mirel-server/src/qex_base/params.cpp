#include "qex_base/params.h"

#include "text/text_util.h"

namespace mirel_server::qex_base {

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
