#pragma once

#include <memory>

#include <QString>

#include "Chat/ApprovalPolicyStore.h"
#include "Chat/ChatTurnCoordinator.h"
#include "Chat/SessionBinding.h"
#include "Seams/LockBox.h"
#include "Settings/Defaults.h"
#include "Values/SessionValues.h"

namespace mirel::app {

class AppSession;

// How the session follows the engine: what a chat transport reads, a new
// engine coming up, the bindings read again, a session the engine
// announced, the bots' statuses computed from their transcripts and a new
// bot's greeting. Part of the session (it reaches the areas through it);
// lives on the main thread.
class SessionEngineLink final {
public:
    explicit SessionEngineLink(AppSession& session) : session_(session) {}
    SessionEngineLink(const SessionEngineLink&) = delete;
    SessionEngineLink& operator=(const SessionEngineLink&) = delete;

    // What a socket chat transport's hooks read, all safe to use from the
    // transport's own threads.
    struct TransportParts {
        std::weak_ptr<ChatTurnCoordinator> coordinator;
        std::shared_ptr<ApprovalPolicyStore> approvalPolicies;
        std::shared_ptr<LockBox<QString>> selectedModel;
        std::shared_ptr<LockBox<QString>> currentBotID;
        std::shared_ptr<SessionBindingCoordinator> bindings;
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<LockBox<ComposerPermissionPreset>> permissionPreset;
    };
    TransportParts transportParts();
    // A switch brought an engine up on `socketPath`: pending approvals are
    // denied, a transport on the new socket replaces the old one, the bots'
    // engine sessions are read again and then the current bot's transcript
    // is pulled from the engine (not while a reply streams).
    void engineCameUp(const QString& socketPath);
    // The bindings were read again: the current bot's transcript follows a
    // key that changed, and the engine's copy of it is pulled after a switch.
    void botSessionBindingsRefreshed();
    // The engine announced a session ("session.updated"): the bindings and
    // the roster are read again.
    void engineSessionUpdated();
    // Recomputes every bot's status from its transcript (the live one for the
    // current bot, else the loaded one) and records the current bot's last
    // finished reply as seen while nothing streams.
    void syncBotStatuses();
    // After a new bot was created and stored: when it is still the current
    // bot, nothing streams and its transcript is empty, it is sent the
    // onboarding instruction built from its name, its workspace and the
    // workspace's README, and greets the user.
    void greetNewBot(const QString& botID);

private:
    AppSession& session_;
    // An engine came up and its copy of the transcript is still to be pulled.
    bool pullAfterBindings_ = false;
};

} // namespace mirel::app
