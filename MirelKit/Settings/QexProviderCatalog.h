#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

namespace mirel {

// The wire style in which a model endpoint is spoken to. The raw value is the
// only form stored or sent.
enum class ModelAPIProtocol {
    openaiCompletions,
    openaiResponses,
    anthropicMessages,
    googleGenerativeAI,
    mistralConversations,
};

namespace ModelAPIProtocols {
inline constexpr std::array<ModelAPIProtocol, 5> allCases = {
    ModelAPIProtocol::openaiCompletions,    ModelAPIProtocol::openaiResponses,
    ModelAPIProtocol::anthropicMessages,    ModelAPIProtocol::googleGenerativeAI,
    ModelAPIProtocol::mistralConversations,
};
// "openai-completions", "anthropic-messages", ...
QString rawValue(ModelAPIProtocol protocol);
// Exact, case-sensitive match; nothing is trimmed.
std::optional<ModelAPIProtocol> fromRawValue(const QString& text);
// "OpenAI Chat Completions", "Google Gemini", ...
QString displayName(ModelAPIProtocol protocol);
} // namespace ModelAPIProtocols

// JSON: the raw value as a string; any other text fails to decode.
void to_json(nlohmann::json& j, ModelAPIProtocol protocol);
void from_json(const nlohmann::json& j, ModelAPIProtocol& protocol);

// A model offered for a provider (also what a live model list yields).
struct QexSuggestedModel {
    QString displayName;
    QString modelId;

    const QString& id() const { return modelId; }
    friend bool operator==(const QexSuggestedModel&, const QexSuggestedModel&) = default;
};

// One provider row: the defaults a new catalogue model starts from.
struct QexModelProviderPreset {
    QString id;
    QString displayName;
    ModelAPIProtocol defaultProtocol = ModelAPIProtocol::openaiCompletions;
    QString defaultBaseURL; // absolute, no trailing slash
    QString apiKeyEnvName;  // entry name in the provider key file
    std::vector<QexSuggestedModel> suggestedModels;

    friend bool operator==(const QexModelProviderPreset&, const QexModelProviderPreset&) = default;
};

// The fixed provider list compiled into the application.
struct QexProviderCatalog {
    // Fifteen rows in display order; built once, read-only afterwards, safe
    // to read from any thread.
    static const std::vector<QexModelProviderPreset>& all();
    // The row with that id, or null.
    static const QexModelProviderPreset* find(const QString& id);
};

} // namespace mirel
