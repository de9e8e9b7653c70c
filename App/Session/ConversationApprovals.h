#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "Chat/ApprovalPolicyStore.h"
#include "Models/MessageListModel.h"
#include "Seams/LogEvent.h"
#include "Session/ConversationTurns.h"
#include "Values/SessionKitValues.h"

namespace mirel::app {

// The conversation's approval cards, owned by ConversationArea: the user's
// answer on a card goes to the turn waiting on it, a waiting approval can be
// denied, and "always" answers are remembered per tool and workspace folder
// in the approval policy store, which the engine side reads for each tool
// request.
class ConversationApprovals : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the conversation.")

public:
    // `shown` is the conversation's list, where the answered cards are.
    ConversationApprovals(ConversationTurns& turns, const MessageListModel& shown,
                          std::shared_ptr<LogSink> logger);

    ApprovalPolicyStore& policyStore() { return *policyStore_; }
    const std::shared_ptr<ApprovalPolicyStore>& policies() const { return policyStore_; }

    // The user's answer on an approval card. "Always" is also remembered for
    // the card's tool in the current workspace folder.
    void setApproval(const QString& messageID, ApprovalState state);
    Q_INVOKABLE void setApproval(const QString& messageID,
                                 mirel::app::ApprovalChoices::ApprovalChoice choice);
    // Every approval still waiting is answered "deny" (cards keep their state).
    void denyPending();

Q_SIGNALS:
    // A card's answer has reached the transcript store.
    void answered();

private:
    ConversationTurns& turns_;
    const MessageListModel& shown_;
    std::shared_ptr<ApprovalPolicyStore> policyStore_;
};

} // namespace mirel::app
