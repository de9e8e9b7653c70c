#pragma once

// The engine's link to a language model: streamed requests answered with
// server-sent events, read back one data payload at a time. The plain turn
// speaks chat completions (parse_chat_chunk in http_sse/payload.h reads its
// payloads); an agent turn speaks its model's wire style
// (http_sse/wire_style.h), through open_round and the same reader.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http_sse/endpoint.h"

namespace mirel_server::http_sse {

// The turn's abort flag, shared by the turn record, the worker, the model
// stream and the shell tool.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// TooLarge: the reply passed one of the bounds of http_sse/bounds.h.
enum class SseErrorClass { Cancelled, Auth, ModelUnavailable, Network, TooLarge };

struct SseError {
    SseErrorClass kind = SseErrorClass::Network;
    std::string detail;   // for diagnostics only; never shown to the client
    long http_status = 0; // the response's status, when one came
    // What an error response's body said ("error.message" or "message"),
    // for the log: at most bounds::kMaxErrorBodyBytes read, never the key.
    std::string service_message;
    // The request member an error response's body blames ("error.param"),
    // when it names one.
    std::string service_param;
};

// The word for an error's class in the engine's log: "cancelled", "auth",
// "model_unavailable", "network", "too_large".
const char* error_class_name(SseErrorClass kind);

// A service's words as the log may carry them: `key`, anything that starts
// like a key ("sk-...") and any long run of key characters become
// "[REDACTED]".
std::string scrub_secrets(std::string text, const std::string& key = {});

// One model stream, owned by one turn worker.
class SseSource {
public:
    virtual ~SseSource() = default;
    // The next data payload; nullopt at the end of the stream.
    virtual std::expected<std::optional<std::string>, SseError> next_event() = 0;
};

// The request body of a plain turn: the prompt as the one user message, and
// the requested model (trimmed, aliases mapped) when one is given and not
// blank; without it the factory's default model is sent.
nlohmann::json prompt_body(const std::string& prompt, const std::optional<std::string>& model);

// Opens model streams; one shared, immutable instance per process.
class SseFactory {
public:
    virtual ~SseFactory() = default;
    // One streamed request with `body` (its messages, tools and options):
    // "stream" is set, and "model" to the factory's default model when the
    // body names none.
    virtual std::expected<std::unique_ptr<SseSource>, SseError> open(nlohmann::json body,
                                                                     const CancelFlag& cancel) = 0;
};

class EndpointSseFactory final : public SseFactory {
public:
    EndpointSseFactory(std::string base_url, std::string api_key, std::string default_model,
                       std::chrono::milliseconds deadline = kStreamDeadline);

    // From MIREL_LLM_BASE_URL / MIREL_LLM_API_KEY, or else the key file.
    static std::shared_ptr<EndpointSseFactory> from_env();
    // `folder` replaces the search for the key file's folder.
    static std::shared_ptr<EndpointSseFactory>
    from_env_or_qex_home(const std::optional<std::filesystem::path>& folder);

    // Under the key rules (no key over plain HTTP to another machine, none
    // missing for https) and the factory's deadline.
    std::expected<std::unique_ptr<SseSource>, SseError> open(nlohmann::json body,
                                                             const CancelFlag& cancel) override;

    const std::string& base_url() const { return base_url_; }
    const std::string& api_key() const { return api_key_; }
    const std::string& default_model() const { return default_model_; }

private:
    std::string base_url_;
    std::string api_key_;
    std::string default_model_;
    std::chrono::milliseconds deadline_;
};

// The stand-by factory when no endpoint can be built: every stream fails
// with the auth class at once.
class UnavailableSseFactory final : public SseFactory {
public:
    std::expected<std::unique_ptr<SseSource>, SseError> open(nlohmann::json, const CancelFlag&) override;
};

} // namespace mirel_server::http_sse
