#include "Chat/SessionBinding.h"

#include "Seams/TextRules.h"

namespace mirel {

void BotSessionMap::bind(const QString& botIdIn, const QString& sessionIdIn) {
    const QString bot = text::trimmedWhitespaceAndNewlines(botIdIn);
    const QString session = text::trimmedWhitespaceAndNewlines(sessionIdIn);
    if (bot.isEmpty() || session.isEmpty()) {
        return;
    }
    const auto bound = botToSession.find(bot);
    if (bound != botToSession.end() && bound->second == session) {
        // Already each other's: every roster read lists the same pairs again.
        if (auto back = sessionToBot.find(session); back != sessionToBot.end() && back->second == bot) {
            return;
        }
    }
    if (auto old = bound; old != botToSession.end() && old->second != session) {
        sessionToBot.erase(old->second);
    }
    if (auto old = sessionToBot.find(session); old != sessionToBot.end() && old->second != bot) {
        botToSession.erase(old->second);
    }
    botToSession[bot] = session;
    sessionToBot[session] = bot;
}

void BotSessionMap::unbind(const QString& bot) {
    if (auto old = botToSession.find(bot); old != botToSession.end()) {
        sessionToBot.erase(old->second);
        botToSession.erase(old);
    }
}

std::optional<QString> BotSessionMap::sessionId(const QString& bot) const {
    auto it = botToSession.find(bot);
    return it == botToSession.end() ? std::nullopt : std::optional<QString>(it->second);
}

std::optional<QString> BotSessionMap::botId(const QString& session) const {
    auto it = sessionToBot.find(session);
    return it == sessionToBot.end() ? std::nullopt : std::optional<QString>(it->second);
}

void BotSessionMap::apply(const std::vector<RosterBotSessionRow>& rosterBots) {
    for (const auto& row : rosterBots) {
        if (!row.currentSessionId) {
            continue;
        }
        const QString session = text::trimmedWhitespaceAndNewlines(*row.currentSessionId);
        if (!session.isEmpty()) {
            bind(row.botId, session);
        }
    }
}

SessionBindingCoordinator::SessionBindingCoordinator(std::shared_ptr<LogSink> logger, BotSessionMap map)
    : map_(Bound{std::move(map), std::nullopt}), logger_(std::move(logger)) {}

void SessionBindingCoordinator::mergeRosterListedSessions(const std::vector<RosterBotSessionRow>& rows) {
    map_.withLock([&](Bound& b) {
        if (b.lastListing && *b.lastListing == rows) {
            return;
        }
        b.map.apply(rows);
        b.lastListing = rows;
    });
}

void SessionBindingCoordinator::bind(const QString& botId, const QString& sessionId) {
    map_.withLock([&](Bound& b) {
        b.map.bind(botId, sessionId);
        b.lastListing.reset();
    });
}

void SessionBindingCoordinator::unbind(const QString& botId) {
    map_.withLock([&](Bound& b) {
        b.map.unbind(botId);
        b.lastListing.reset();
    });
}

QString SessionBindingCoordinator::sessionIdForTurn(const QString& botId) const {
    return map_.withLock([&](Bound& b) { return b.map.sessionId(botId).value_or(QString()); });
}

QString SessionBindingCoordinator::transcriptStorageKey(const QString& botId) const {
    const QString session = sessionIdForTurn(botId);
    if (!session.isEmpty()) {
        return session;
    }
    // The whole bot id, unredacted: it names the transcript file in use.
    if (logger_) {
        logger_->emit(LogEvent{logTimestampNow(),
                               QStringLiteral("WARN"),
                               QStringLiteral("ui.session"),
                               QStringLiteral("transcript_key_bot_fallback"),
                               {{QStringLiteral("botId"), botId}}});
    }
    return botId;
}

} // namespace mirel
