#include "Session/ConversationTurns.h"

#include <QtConcurrent/QtConcurrentRun>

#include "Chat/OfflineChatEngineTransport.h"

namespace mirel::app {

ConversationTurns::ConversationTurns(std::shared_ptr<ChatSessionStore> store, std::shared_ptr<LogSink> logger)
    : approvalWaiter_(std::make_shared<ApprovalDecisionWaiter>()),
      transport_(
          std::make_shared<SwitchableChatEngineTransport>(std::make_shared<OfflineChatEngineTransport>())),
      coordinator_(std::make_shared<ChatTurnCoordinator>(std::move(store), transport_, std::move(logger),
                                                         approvalWaiter_)) {
    turnPool_.setObjectName(QStringLiteral("mirel.turns"));
    // A running turn holds a thread for as long as it streams.
    turnPool_.setMaxThreadCount(8);
    engineCalls_.setObjectName(QStringLiteral("mirel.conversation-calls"));
    engineCalls_.setMaxThreadCount(2);
}

ConversationTurns::~ConversationTurns() {
    // Without its transport a running turn's events end; a waiting approval
    // is answered; then nothing holds a turn thread.
    approvalWaiter_->denyAll();
    transport_->replace(std::make_shared<OfflineChatEngineTransport>());
    udsTransport_.reset();
    turnPool_.waitForDone();
    engineCalls_.waitForDone();
}

void ConversationTurns::replaceTransport(std::shared_ptr<UdsChatEngineTransport> transport) {
    transport->setWorkspaceRoot(workspaceRoot_);
    udsTransport_ = transport;
    transport_->replace(std::move(transport));
}

void ConversationTurns::setWorkspaceRoot(const QString& root) {
    if (workspaceRoot_ == root) {
        return;
    }
    workspaceRoot_ = root;
    if (udsTransport_) {
        udsTransport_->setWorkspaceRoot(root);
    }
}

QFuture<void> ConversationTurns::run(Turn turn) {
    return QtConcurrent::run(&turnPool_,
                             [coordinator = coordinator_, turn = std::move(turn)] { turn(*coordinator); });
}

void ConversationTurns::waitForTurns() {
    turnPool_.waitForDone();
}

void ConversationTurns::waitForEngineCalls() {
    engineCalls_.waitForDone();
}

} // namespace mirel::app
