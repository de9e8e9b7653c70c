#pragma once

// The engine's link to a language model: one streamed chat-completions
// request per turn (OpenAI-compatible, server-sent events), read back as
// data payloads that parse_openai_sse_data interprets.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace mirel_server::http_sse {

// The turn's abort flag, shared by the turn record, the worker, the model
// stream and the shell tool.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

enum class SseErrorClass { Cancelled, Auth, ModelUnavailable, Network };

struct SseError {
    SseErrorClass kind;
    std::string detail; // for diagnostics only; never shown to the client
};

// One model stream, owned by one turn worker.
class SseSource {
public:
    virtual ~SseSource() = default;
    // The next data payload; nullopt at the end of the stream.
    virtual std::expected<std::optional<std::string>, SseError> next_event() = 0;
};

// Opens model streams; one shared, immutable instance per process.
class SseFactory {
public:
    virtual ~SseFactory() = default;
    virtual std::expected<std::unique_ptr<SseSource>, SseError> open(const std::string& prompt,
                                                                     const CancelFlag& cancel) = 0;
    virtual std::expected<std::unique_ptr<SseSource>, SseError>
    open_with_model(const std::string& prompt, const std::optional<std::string>& model,
                    const CancelFlag& cancel) = 0;
};

// The built-in endpoint used with a key from the provider key file: the
// Tarnwell model service's base address.
inline constexpr std::string_view kDefaultEndpoint = "https://api.tarnwell.com";
inline constexpr std::string_view kDefaultModel = "tarnwell-chat";
inline constexpr std::string_view kKeyFileEntry = "TARNWELL_API_KEY";
inline constexpr std::chrono::milliseconds kStreamDeadline{30000};

// "{base}/v1/chat/completions" with the base's own "/v1" or full path kept.
std::string completions_url(std::string_view base);
// The model name sent: the requested one (trimmed, aliases mapped) or the default.
std::string resolve_api_model(const std::optional<std::string>& requested, std::string_view default_model);
// The value of `name` in the "refs:" section of a provider key file.
std::optional<std::string> parse_qex_credentials_yaml(std::string_view text, std::string_view name);
// True for "localhost", 127.0.0.0/8 and ::1 as the host of `url`.
bool is_loopback_url(std::string_view url);

// What one data payload means.
struct TextDelta {
    std::string text;
};
struct ToolCall {
    std::string call_id;
    std::string name;
    std::string arguments;
};
struct Done {};
struct Skip {};
using Payload = std::variant<Skip, TextDelta, ToolCall, Done>;

Payload parse_openai_sse_data(std::string_view payload);

class EndpointSseFactory final : public SseFactory {
public:
    EndpointSseFactory(std::string base_url, std::string api_key, std::string default_model,
                       std::chrono::milliseconds deadline = kStreamDeadline);

    // From MIREL_LLM_BASE_URL / MIREL_LLM_API_KEY, or else the key file.
    static std::shared_ptr<EndpointSseFactory> from_env();
    // `folder` replaces the search for the key file's folder.
    static std::shared_ptr<EndpointSseFactory>
    from_env_or_qex_home(const std::optional<std::filesystem::path>& folder);

    std::expected<std::unique_ptr<SseSource>, SseError> open(const std::string& prompt,
                                                             const CancelFlag& cancel) override;
    std::expected<std::unique_ptr<SseSource>, SseError>
    open_with_model(const std::string& prompt, const std::optional<std::string>& model,
                    const CancelFlag& cancel) override;
    std::expected<std::unique_ptr<SseSource>, SseError>
    open_stream(const std::string& prompt, const std::optional<std::string>& model, const CancelFlag& cancel);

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
    std::expected<std::unique_ptr<SseSource>, SseError> open(const std::string&, const CancelFlag&) override;
    std::expected<std::unique_ptr<SseSource>, SseError>
    open_with_model(const std::string&, const std::optional<std::string>&, const CancelFlag&) override;
};

} // namespace mirel_server::http_sse
