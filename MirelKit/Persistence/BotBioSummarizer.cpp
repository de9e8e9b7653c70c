#include "Persistence/BotBioSummarizer.h"

#include <algorithm>

#include "Seams/TextRules.h"

namespace mirel {

namespace {

constexpr size_t kPromptHistoryLines = 12;
constexpr qsizetype kPromptLineCharacters = 180;
constexpr qsizetype kFocusCharacters = 36;

bool present(const std::optional<QString>& s) {
    return s && !s->isEmpty();
}

QString oneLine(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

} // namespace

namespace BotBioSummarizer {

QString buildPrompt(const QString& botName, const std::optional<QString>& workspaceName,
                    const std::vector<ChatMessage>& messages) {
    const QString workspace = present(workspaceName) ? QStringLiteral("，当前关联工作区为「") +
                                                           *workspaceName + QStringLiteral("」")
                                                     : QString();
    std::vector<const ChatMessage*> kept;
    for (const auto& m : messages) {
        if (m.role == ChatRole::user || m.role == ChatRole::assistant) {
            kept.push_back(&m);
        }
    }
    if (kept.size() > kPromptHistoryLines) {
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kPromptHistoryLines));
    }
    QStringList lines;
    for (const ChatMessage* m : kept) {
        const QString speaker = m->role == ChatRole::user ? QStringLiteral("用户") : botName;
        lines.append(QStringLiteral("- ") + speaker + QStringLiteral(": ") +
                     text::graphemePrefix(oneLine(m->text), kPromptLineCharacters));
    }
    if (lines.isEmpty()) {
        return QStringLiteral("请用 2~3 句简洁自然的中文，为名为「") + botName +
               QStringLiteral("」的 AI 助手") + workspace +
               QStringLiteral("撰写一段主要角色职责介绍。只输出介绍正文，不要标题或前缀。");
    }
    return QStringLiteral("请根据以下历史对话记录，用 2~4 句简洁自然的中文总结 AI 助手「") + botName +
           QStringLiteral("」") + workspace +
           QStringLiteral("的主要角色职责、擅长领域与协作方式。只输出总结正文，不要标题或项目符号：") +
           QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}

QString localFallbackSummary(const QString& botName, const std::optional<QString>& workspaceName,
                             const std::vector<ChatMessage>& messages) {
    const ChatMessage* lastUser = nullptr;
    int64_t replies = 0;
    for (const auto& m : messages) {
        if (m.role == ChatRole::user) {
            lastUser = &m;
        } else if (m.role == ChatRole::assistant) {
            ++replies;
        }
    }
    const QString workspace = present(workspaceName)
                                  ? QStringLiteral("服务于「") + *workspaceName + QStringLiteral("」工作区，")
                                  : QString();
    if (!lastUser && replies == 0) {
        return QStringLiteral("「") + botName + QStringLiteral("」是专属协作助手，") + workspace +
               QStringLiteral("随时准备协助代码阅读、文档梳理与日常任务执行。");
    }
    QString focus;
    if (lastUser) {
        focus = text::graphemePrefix(text::trimmedWhitespaceAndNewlines(oneLine(lastUser->text)),
                                     kFocusCharacters);
    }
    const QString focusClause =
        focus.isEmpty() ? QString()
                        : QStringLiteral("近期重点围绕「") + focus + QStringLiteral("」展开协作。");
    return QStringLiteral("「") + botName + QStringLiteral("」") + workspace + QStringLiteral("已累计完成 ") +
           QString::number(replies) + QStringLiteral(" 轮对话响应。") + focusClause;
}

} // namespace BotBioSummarizer

UserInteractionSummary UserInteractionSummary::compute(const std::vector<BotRow>& bots) {
    UserInteractionSummary out;
    const BotRow* latest = nullptr;
    for (const auto& row : bots) {
        out.totalUserTurns += std::max<int64_t>(row.userTurnCount, 0);
        if (!latest || row.lastActiveAt > latest->lastActiveAt) {
            latest = &row;
        }
    }
    if (latest) {
        out.lastBotName = latest->name;
        out.lastInteractionAt = latest->lastActiveAt;
    }
    return out;
}

} // namespace mirel
