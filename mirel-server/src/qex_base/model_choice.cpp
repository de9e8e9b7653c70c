#include "qex_base/model_choice.h"

#include "config/config.h"
#include "http_sse/key_file.h"
#include "http_sse/model_names.h"
#include "http_sse/provider_hosts.h"
#include "http_sse/wire_style.h"
#include "log/logutil.h"
#include "text/json_read.h"
#include "text/text_util.h"

namespace mirel_server::qex_base {

KeyLookup environment_then_key_file() {
    return [](const std::string& name) -> std::optional<std::string> {
        if (auto v = process_env(name.c_str()); v && !text::is_blank(*v)) {
            return v;
        }
        return http_sse::key_from_file(name);
    };
}

std::expected<std::optional<http_sse::EndpointSettings>, Refusal>
turn_endpoint(const nlohmann::json& params, const KeyLookup& keys,
              const std::optional<http_sse::EndpointSettings>& configured, bool proven) {
    auto it = params.is_object() ? params.find("modelConfig") : params.end();
    if (!params.is_object() || it == params.end() || it->is_null()) {
        return std::nullopt;
    }
    auto r = json_read::Reader::of(*it);
    if (!r) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, "modelConfig: expected an object"});
    }
    auto provider = r->required_string("provider");
    auto model = r->required_string("modelId");
    auto style = r->required_string("apiProtocol");
    auto base = r->required_string("baseURL");
    auto key_name = r->optional_string("apiKeyEnvName");
    if (auto e = first_error(provider, model, style, base, key_name)) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, "modelConfig." + *e});
    }
    if (text::is_blank(*base) || text::is_blank(*model)) {
        return std::unexpected(Refusal{ErrorCode::InvalidParams, text::is_blank(*base)
                                                                     ? "modelConfig.baseURL: blank"
                                                                     : "modelConfig.modelId: blank"});
    }
    const auto spoken = http_sse::wire_style_from_name(*style);
    if (!spoken) {
        return std::unexpected(Refusal{ErrorCode::ModelUnavailable,
                                       "model API style \"" + logutil::clip(*style) +
                                           "\" is not one this engine speaks (openai-completions, "
                                           "openai-responses, anthropic-messages, google-generative-ai, "
                                           "mistral-conversations)"});
    }
    std::optional<std::string> name = *key_name;
    if (name && text::is_blank(*name)) {
        name.reset();
    }
    const std::string model_id(text::trim(*model));
    if (!name && text::trim(*provider) == kTarnwellProvider) {
        // A built-in Tarnwell model names no key: it runs on the engine's own
        // Tarnwell endpoint, as configured (environment or key file).
        if (configured) {
            return http_sse::EndpointSettings{configured->base_url, configured->api_key,
                                              http_sse::resolve_api_model(model_id, configured->model)};
        }
        name = std::string(http_sse::kKeyFileEntry);
    }
    const std::string base_url(text::trim(*base));
    std::optional<std::string> key_name_read;
    if (name) {
        key_name_read = std::string(text::trim(*name));
    }
    if (!proven) {
        // Only the application that started the engine chooses where a key
        // (or a conversation) goes: anyone else may name only a provider's
        // own address, and only that provider's key.
        if (!http_sse::is_provider_url(base_url)) {
            return std::unexpected(Refusal{ErrorCode::PermissionDenied,
                                           "modelConfig.baseURL: not a provider's own address; only "
                                           "the application that started the engine may choose another"});
        }
        if (key_name_read) {
            auto owner = http_sse::provider_origin_of_key(*key_name_read);
            if (!owner) {
                return std::unexpected(
                    Refusal{ErrorCode::PermissionDenied,
                            "modelConfig.apiKeyEnvName: not a provider key name; only the application "
                            "that started the engine may name another"});
            }
            if (owner != http_sse::url_origin(base_url)) {
                return std::unexpected(Refusal{ErrorCode::PermissionDenied,
                                               "modelConfig.baseURL: a provider's key goes only to that "
                                               "provider's own address"});
            }
            // Whatever listens on this machine's own address may be any
            // local process, not the provider.
            if (http_sse::is_loopback(*owner)) {
                return std::unexpected(Refusal{ErrorCode::PermissionDenied,
                                               "modelConfig.apiKeyEnvName: a key for a provider on this "
                                               "machine goes only to the application that started the "
                                               "engine"});
            }
        }
    }
    std::string key;
    if (key_name_read) {
        key = keys(*key_name_read).value_or("");
    }
    return http_sse::EndpointSettings{base_url, key, model_id, *spoken};
}

} // namespace mirel_server::qex_base
