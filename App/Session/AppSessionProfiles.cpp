// The per-bot message lookup the profile figures share with the bot
// statuses.
#include "Session/AppSession.h"

namespace mirel::app {

const std::vector<ChatMessage>& AppSession::messagesOfBot(const QString& botID) {
    static const std::vector<ChatMessage> none;
    if (botID == roster_.currentBotID()) {
        return conversation_.messages();
    }
    const auto& transcripts = conversation_.transcripts();
    if (transcripts.empty()) {
        return none; // no bot's session to look up
    }
    // The key without the fallback warning: nothing is read or saved here.
    const QString session = services_.bindings().sessionIdForTurn(botID);
    const auto cached = transcripts.find(session.isEmpty() ? botID : session);
    return cached == transcripts.end() ? none : cached->second;
}

} // namespace mirel::app
