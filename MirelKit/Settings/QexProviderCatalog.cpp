#include "Settings/QexProviderCatalog.h"

#include <stdexcept>

#include "Protocol/JsonReader.h"
#include "Settings/TarnwellService.h"

namespace mirel {

namespace {

struct ProtocolName {
    ModelAPIProtocol protocol;
    const char* display;
};

constexpr ProtocolName kProtocolNames[] = {
    {ModelAPIProtocol::openaiCompletions, "OpenAI Chat Completions"},
    {ModelAPIProtocol::openaiResponses, "OpenAI Responses"},
    {ModelAPIProtocol::anthropicMessages, "Anthropic Messages"},
    {ModelAPIProtocol::googleGenerativeAI, "Google Gemini"},
    {ModelAPIProtocol::mistralConversations, "Mistral Conversations"},
};

std::vector<QexModelProviderPreset> buildCatalog() {
    using P = ModelAPIProtocol;
    const QString openAIBase = QStringLiteral("https://api.openai.com/v1");
    auto row = [](const char* id, const QString& name, P protocol, const QString& base, const char* keyName,
                  std::vector<QexSuggestedModel> models) {
        return QexModelProviderPreset{QString::fromUtf8(id), name, protocol, base, QString::fromUtf8(keyName),
                                      std::move(models)};
    };
    auto m = [](const char* display, const char* id) {
        return QexSuggestedModel{QString::fromUtf8(display), QString::fromUtf8(id)};
    };
    return {
        row("openai", QStringLiteral("OpenAI (ChatGPT)"), P::openaiResponses, openAIBase, "OPENAI_API_KEY",
            {m("GPT-4.1", "gpt-4.1"), m("GPT-4.1 Mini", "gpt-4.1-mini"), m("GPT-5.4", "gpt-5.4"),
             m("o3", "o3")}),
        row("anthropic", QStringLiteral("Anthropic (Claude)"), P::anthropicMessages,
            QStringLiteral("https://api.anthropic.com"), "ANTHROPIC_API_KEY",
            {m("Claude Sonnet 4.5", "claude-sonnet-4-5"), m("Claude Haiku 4.5", "claude-haiku-4-5"),
             m("Claude Opus 4.5", "claude-opus-4-5")}),
        row("tarnwell", QStringLiteral("Tarnwell"), P::openaiCompletions, TarnwellService::defaultBaseURL(),
            "TARNWELL_API_KEY",
            {m("Tarnwell-M5.1-Lite", "tarnwell-lite"), m("Tarnwell-M5-Pro", "tarnwell-m5-pro")}),
        row("google", QStringLiteral("Google (Gemini)"), P::googleGenerativeAI,
            QStringLiteral("https://generativelanguage.googleapis.com/v1beta"), "GEMINI_API_KEY",
            {m("Gemini 2.5 Flash", "gemini-2.5-flash"), m("Gemini 2.5 Pro", "gemini-2.5-pro")}),
        row("antigravity", QString::fromUtf8("Antigravity (本地网关)"), P::openaiCompletions,
            QStringLiteral("http://127.0.0.1:8045/v1"), "ANTIGRAVITY_API_KEY",
            {m("Antigravity Claude Sonnet", "claude-sonnet-4-5"),
             m("Antigravity Gemini Pro", "gemini-2.5-pro")}),
        row("xai", QStringLiteral("xAI (Grok)"), P::openaiResponses, QStringLiteral("https://api.x.ai/v1"),
            "XAI_API_KEY", {m("Grok 4.5", "grok-4.5"), m("Grok 4.3", "grok-4.3")}),
        row("zai-coding-cn", QString::fromUtf8("智谱 Z.AI (国内)"), P::openaiCompletions,
            QStringLiteral("https://open.bigmodel.cn/api/coding/paas/v4"), "ZAI_CODING_CN_API_KEY",
            {m("GLM-5.3", "glm-5.3"), m("GLM-5.3 Flash", "glm-5.3-flash"), m("GLM-4.6V", "glm-4.6v")}),
        row("zai", QString::fromUtf8("智谱 Z.AI (国际)"), P::openaiCompletions,
            QStringLiteral("https://api.z.ai/api/coding/paas/v4"), "ZAI_API_KEY",
            {m("GLM-5.2", "glm-5.2"), m("GLM-5 Turbo", "glm-5-turbo")}),
        row("moonshotai-cn", QString::fromUtf8("Moonshot (Kimi 国内)"), P::openaiCompletions,
            QStringLiteral("https://api.moonshot.cn/v1"), "MOONSHOT_API_KEY",
            {m("Kimi K3", "kimi-k3"), m("Kimi K2.6", "kimi-k2.6")}),
        row("minimax-cn", QString::fromUtf8("MiniMax (国内)"), P::anthropicMessages,
            QStringLiteral("https://api.minimaxi.com/anthropic"), "MINIMAX_CN_API_KEY",
            {m("MiniMax-M3", "MiniMax-M3"), m("MiniMax-M2.7", "MiniMax-M2.7")}),
        row("qwen-token-plan-cn", QString::fromUtf8("阿里云百炼 (Qwen)"), P::openaiCompletions,
            QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1"), "QWEN_TOKEN_PLAN_CN_API_KEY",
            {m("Qwen3 Coder Plus", "qwen3-coder-plus"), m("Tarnwell-M5 Lite", "tarnwell-m5-lite")}),
        row("openrouter", QStringLiteral("OpenRouter"), P::openaiCompletions,
            QStringLiteral("https://openrouter.ai/api/v1"), "OPENROUTER_API_KEY",
            {m("Claude Sonnet 4.5", "anthropic/claude-sonnet-4.5"), m("GPT-4.1", "openai/gpt-4.1")}),
        row("groq", QStringLiteral("Groq"), P::openaiCompletions,
            QStringLiteral("https://api.groq.com/openai/v1"), "GROQ_API_KEY",
            {m("Llama 3.3 70B", "llama-3.3-70b-versatile")}),
        row("mistral", QStringLiteral("Mistral"), P::mistralConversations,
            QStringLiteral("https://api.mistral.ai"), "MISTRAL_API_KEY",
            {m("Codestral Latest", "codestral-latest"), m("Devstral Latest", "devstral-latest")}),
        row("custom", QString::fromUtf8("自定义 (OpenAI 兼容)"), P::openaiCompletions, openAIBase,
            "CUSTOM_API_KEY", {}),
    };
}

} // namespace

namespace ModelAPIProtocols {

QString displayName(ModelAPIProtocol protocol) {
    for (const auto& row : kProtocolNames) {
        if (row.protocol == protocol) {
            return QString::fromLatin1(row.display);
        }
    }
    throw std::logic_error("unknown ModelAPIProtocol");
}

} // namespace ModelAPIProtocols

const std::vector<QexModelProviderPreset>& QexProviderCatalog::all() {
    static const std::vector<QexModelProviderPreset> catalog = buildCatalog();
    return catalog;
}

const QexModelProviderPreset* QexProviderCatalog::find(const QString& id) {
    for (const auto& row : all()) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace mirel
