#pragma once

#include <functional>
#include <memory>

#include <QFuture>
#include <QString>
#include <QThreadPool>

#include "Chat/ApprovalDecisionWaiter.h"
#include "Chat/ChatSessionStore.h"
#include "Chat/ChatTurnCoordinator.h"
#include "Chat/SwitchableChatEngineTransport.h"
#include "Chat/UdsChatEngineTransport.h"
#include "Seams/LogEvent.h"

namespace mirel::app {

// The engine side of the conversation's turns, owned by ConversationArea:
// the turn coordinator writing into the conversation's transcript store,
// the switchable transport it sends through (offline until an engine comes
// up), the approval waiter a turn's tool requests wait on, the folder turns
// run in, and the pools turns and the short engine calls beside them (stops,
// transcript pulls) run on. What a turn does to the transcripts shown and
// cached is the conversation's.
class ConversationTurns final {
public:
    using Turn = std::function<void(ChatTurnCoordinator&)>;

    ConversationTurns(std::shared_ptr<ChatSessionStore> store, std::shared_ptr<LogSink> logger);
    // Lets running turns end (the transport goes offline, waiting approvals
    // are denied) and waits for them and the engine calls.
    ~ConversationTurns();
    ConversationTurns(const ConversationTurns&) = delete;
    ConversationTurns& operator=(const ConversationTurns&) = delete;

    const std::shared_ptr<ChatTurnCoordinator>& coordinator() const { return coordinator_; }
    // The engine's transport inside the switchable one; none while offline.
    const std::shared_ptr<UdsChatEngineTransport>& udsTransport() const { return udsTransport_; }
    // Turns from now on go to this transport.
    void replaceTransport(std::shared_ptr<UdsChatEngineTransport> transport);
    // The folder turns run in: sent with every turn, and where "always"
    // answers are checked and recorded.
    void setWorkspaceRoot(const QString& root);
    const QString& workspaceRoot() const { return workspaceRoot_; }

    // Runs `turn` on the turn pool; the future ends with it.
    QFuture<void> run(Turn turn);
    // Where the short engine calls run.
    QThreadPool& engineCalls() { return engineCalls_; }
    // Blocks until the turns started so far have ended.
    void waitForTurns();
    // Blocks until the engine calls started so far have ended.
    void waitForEngineCalls();

private:
    std::shared_ptr<ApprovalDecisionWaiter> approvalWaiter_;
    std::shared_ptr<SwitchableChatEngineTransport> transport_;
    std::shared_ptr<UdsChatEngineTransport> udsTransport_; // the inner one, once an engine is up
    std::shared_ptr<ChatTurnCoordinator> coordinator_;
    QString workspaceRoot_;
    // Declared last so that they are drained first.
    QThreadPool engineCalls_;
    QThreadPool turnPool_;
};

} // namespace mirel::app
