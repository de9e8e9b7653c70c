#pragma once

// The pairing of bots with their current engine sessions, both ways.

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "Seams/LockBox.h"
#include "Seams/LogEvent.h"

namespace mirel {

// One bot's current engine session as the roster lists it.
struct RosterBotSessionRow {
    QString botId;
    std::optional<QString> currentSessionId;

    RosterBotSessionRow() = default;
    RosterBotSessionRow(QString botId, std::optional<QString> currentSessionId)
        : botId(std::move(botId)), currentSessionId(std::move(currentSessionId)) {}
    friend bool operator==(const RosterBotSessionRow&, const RosterBotSessionRow&) = default;
};

// A one-to-one map between bot ids and session ids. Every stored id is
// trimmed and non-empty; the two maps are exact inverses.
struct BotSessionMap {
    std::map<QString, QString> botToSession;
    std::map<QString, QString> sessionToBot;

    // Binds the trimmed pair, taking the bot away from its old session and
    // the session away from its old bot; a blank id changes nothing.
    void bind(const QString& botId, const QString& sessionId);
    // Drops the bot's pair (both ways); nothing for a bot without one.
    void unbind(const QString& botId);
    // Lookups use the text exactly as passed.
    std::optional<QString> sessionId(const QString& botId) const;
    std::optional<QString> botId(const QString& sessionId) const;
    // Binds every row that carries a non-blank session; later rows win.
    void apply(const std::vector<RosterBotSessionRow>& rosterBots);

    friend bool operator==(const BotSessionMap&, const BotSessionMap&) = default;
};

// The application's one shared map, safe to use from any thread.
class SessionBindingCoordinator final {
public:
    explicit SessionBindingCoordinator(std::shared_ptr<LogSink> logger, BotSessionMap map = {});

    void mergeRosterListedSessions(const std::vector<RosterBotSessionRow>& rows);
    void bind(const QString& botId, const QString& sessionId);
    void unbind(const QString& botId);
    // The bound session, or "" for a bot without one.
    QString sessionIdForTurn(const QString& botId) const;
    // The bound session, or the bot id itself (with a WARN "ui.session"
    // "transcript_key_bot_fallback" record) while the bot has none.
    QString transcriptStorageKey(const QString& botId) const;
    BotSessionMap snapshot() const {
        return map_.withLock([](const Bound& b) { return b.map; });
    }

private:
    struct Bound {
        BotSessionMap map;
        // The listing merged last, while nothing else has changed the map
        // since: every roster read lists the same rows again, and merging
        // them once more would change nothing.
        std::optional<std::vector<RosterBotSessionRow>> lastListing;
    };
    mutable LockBox<Bound> map_;
    std::shared_ptr<LogSink> logger_;
};

} // namespace mirel
