#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "Protocol/WireEnum.h"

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

// "openai-completions", "anthropic-messages", ...
template <> struct EnumTexts<ModelAPIProtocol> {
    static constexpr std::string_view name = "model API protocol";
    static constexpr std::array<EnumText<ModelAPIProtocol>, 5> cases{{
        {ModelAPIProtocol::openaiCompletions, "openai-completions"},
        {ModelAPIProtocol::openaiResponses, "openai-responses"},
        {ModelAPIProtocol::anthropicMessages, "anthropic-messages"},
        {ModelAPIProtocol::googleGenerativeAI, "google-generative-ai"},
        {ModelAPIProtocol::mistralConversations, "mistral-conversations"},
    }};
};

namespace ModelAPIProtocols {
// "OpenAI Chat Completions", "Google Gemini", ...
QString displayName(ModelAPIProtocol protocol);
} // namespace ModelAPIProtocols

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
