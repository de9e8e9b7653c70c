#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include "Chat/ChatMessage.h"

namespace mirel {

// Role bios of bots made from their transcripts (only role and text of the
// messages are read). Pure functions.
namespace BotBioSummarizer {

// The prompt that asks a language model for a 2–4 sentence role bio from the
// last 12 user and assistant lines (each cut to 180 characters), or for an
// introduction when there are none.
QString buildPrompt(const QString& botName, const std::optional<QString>& workspaceName,
                    const std::vector<ChatMessage>& messages);

// The bio made locally: the number of replies given and the latest user
// request as the focus.
QString localFallbackSummary(const QString& botName, const std::optional<QString>& workspaceName,
                             const std::vector<ChatMessage>& messages);

} // namespace BotBioSummarizer

// The figures of the user's profile page.
struct UserInteractionSummary {
    std::optional<QString> lastBotName;
    std::optional<QDateTime> lastInteractionAt;
    int64_t totalUserTurns = 0;

    friend bool operator==(const UserInteractionSummary&, const UserInteractionSummary&) = default;

    struct BotRow {
        QString name;
        QDateTime lastActiveAt;
        int64_t userTurnCount = 0;
    };

    // The latest active bot (the first of equals) and the sum of the user's
    // turns, negative counts as zero.
    static UserInteractionSummary compute(const std::vector<BotRow>& bots);
};

} // namespace mirel
