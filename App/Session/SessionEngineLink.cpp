#include "Session/SessionEngineLink.h"

#include <optional>

#include <QtConcurrent/QtConcurrentRun>

#include "Chat/BotOnboardingPrompt.h"
#include "Chat/BotStatusResolver.h"
#include "Session/AppSession.h"

namespace mirel::app {

SessionEngineLink::TransportParts SessionEngineLink::transportParts() {
    return TransportParts{session_.conversation()->turns().coordinator(),
                          session_.conversation()->approvals()->policies(),
                          session_.composer()->selectedModelBox(),
                          session_.roster()->currentBotIDBox(),
                          session_.services().bindingsPtr(),
                          session_.services().defaults(),
                          session_.composer()->permissionPresetBox()};
}

void SessionEngineLink::engineCameUp(const QString& socketPath) {
    session_.conversation()->approvals()->denyPending();
    session_.conversation()->turns().replaceTransport(session_.engine()->makeWiredUdsTransport(socketPath));
    pullAfterBindings_ = true;
    session_.engine()->refreshBotSessionBindings();
    session_.roster()->refreshRoster();
}

void SessionEngineLink::engineSessionUpdated() {
    // The roster read brings the bots' sessions along (see rosterRefreshed).
    session_.roster()->refreshRoster();
}

void SessionEngineLink::botSessionBindingsRefreshed() {
    const QString current = session_.roster()->currentBotID();
    session_.conversation()->followTranscriptKey(session_.conversation()->transcriptKey(current));
    if (std::exchange(pullAfterBindings_, false)) {
        session_.conversation()->pullTranscript(session_.services().bindings().sessionIdForTurn(current));
    }
}

void SessionEngineLink::syncBotStatuses() {
    const QString current = session_.roster()->currentBotID();
    const std::vector<ChatMessage>& live = session_.conversation()->messages();
    if (!session_.conversation()->isStreaming() && !live.empty() && live.back().role == ChatRole::assistant &&
        live.back().status == ChatMessageStatus::done &&
        session_.roster()->acknowledge(current, live.back().id)) {
        session_.saveUIState();
    }
    const std::map<QString, QString>& seen = session_.roster()->acknowledgedMessageIDs();
    // All the statuses first, then the bots written back once (and only
    // when one changed): the bots are copied only then.
    const std::vector<DemoBot>& shown = session_.roster()->bots();
    std::optional<std::vector<DemoBot>> bots;
    for (size_t i = 0; i < shown.size(); ++i) {
        const DemoBot& bot = shown[i];
        const std::vector<ChatMessage>* messages =
            bot.id == current ? &live : &session_.messagesOfBot(bot.id);
        const auto ack = seen.find(bot.id);
        const BotExecutionPhase phase = BotStatusResolver::resolve(
            *messages, ack == seen.end() ? std::nullopt : std::optional<QString>(ack->second));
        const MirelBotStatus status = phase == BotExecutionPhase::running   ? MirelBotStatus::running
                                      : phase == BotExecutionPhase::waiting ? MirelBotStatus::waiting
                                                                            : MirelBotStatus::idle;
        if (bot.status != status) {
            if (!bots) {
                bots = shown;
            }
            (*bots)[i].status = status;
        }
    }
    if (bots) {
        session_.roster()->setBots(std::move(*bots));
    }
}

void SessionEngineLink::greetNewBot(const QString& botID) {
    const DemoBot* bot = session_.roster()->botsModel()->find(botID);
    if (!bot || session_.roster()->currentBotID() != botID || session_.conversation()->isStreaming() ||
        !session_.conversation()->messages().empty()) {
        return;
    }
    const QString name = bot->name;
    const std::optional<QString> workspace =
        bot->workspace.isEmpty() ? std::nullopt : std::optional<QString>(bot->workspace);
    const QString folder = session_.currentWorkspaceRoot();
    QtConcurrent::run(&session_.services().readPool(),
                      [folder, hasWorkspace = workspace.has_value()]() -> std::optional<QString> {
                          // A bot of the default workspace is greeted without a README.
                          return hasWorkspace ? BotOnboardingPrompt::readWorkspaceReadme(folder, 4000)
                                              : std::nullopt;
                      })
        .then(&session_, [this, botID, name, workspace](std::optional<QString> readme) {
            if (session_.roster()->currentBotID() != botID || session_.conversation()->isStreaming() ||
                !session_.conversation()->messages().empty()) {
                return;
            }
            session_.conversation()->sendOnboardingGreeting(
                BotOnboardingPrompt::buildPrompt(name, workspace, readme));
        });
}

} // namespace mirel::app
