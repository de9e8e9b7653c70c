#include "Session/ConversationApprovals.h"

namespace mirel::app {

ConversationApprovals::ConversationApprovals(ConversationTurns& turns, const MessageListModel& shown,
                                             std::shared_ptr<LogSink> logger)
    : turns_(turns), shown_(shown), policyStore_(std::make_shared<ApprovalPolicyStore>(
                                        ApprovalPolicyStore::defaultFileURL(), std::move(logger))) {}

void ConversationApprovals::setApproval(const QString& messageID, ApprovalChoices::ApprovalChoice choice) {
    setApproval(messageID, ApprovalChoices::state(choice));
}

void ConversationApprovals::setApproval(const QString& messageID, ApprovalState state) {
    if (state == ApprovalState::alwaysAllowed) {
        const ChatMessage* line = shown_.find(messageID);
        if (line && line->approval) {
            try {
                policyStore_->grantAlways(turns_.workspaceRoot(), line->approval->tool);
            } catch (const std::exception&) {
                // The answer still goes to the engine; only the memory of it is lost.
            }
        }
    }
    turns_.coordinator()->setApproval(messageID, state);
    Q_EMIT answered();
}

void ConversationApprovals::denyPending() {
    turns_.coordinator()->denyPendingApprovals();
}

} // namespace mirel::app
