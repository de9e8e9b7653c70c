#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

#include "Chat/ChatMessage.h"

namespace mirel {

// The rendezvous between the side that received an engine approval request
// (it waits on the approval id) and the side that received the user's answer
// (it resolves the same id). Pairs ids with the three decision words only.
class ApprovalDecisionWaiter final {
public:
    static inline const QString once = QStringLiteral("once");
    static inline const QString always = QStringLiteral("always");
    static inline const QString deny = QStringLiteral("deny");

    ApprovalDecisionWaiter() = default;
    ApprovalDecisionWaiter(const ApprovalDecisionWaiter&) = delete;
    ApprovalDecisionWaiter& operator=(const ApprovalDecisionWaiter&) = delete;
    // Dropping the waiter answers whoever is still parked with "deny".
    ~ApprovalDecisionWaiter();

    // Blocks the calling thread until a decision for `id` is available and
    // returns it; returns at once when one was stored earlier. Never throws,
    // never times out. A second wait on an id that already has a parked
    // waiter parks beside it; one decision answers both.
    QString wait(const QString& id);

    // Delivers a decision for `id`: to the parked waiters when there are any,
    // else it is stored for a later wait (replacing an earlier stored one).
    // Any text other than the three words counts as "deny".
    void resolve(const QString& id, const QString& decision);

    // Answers every parked waiter with "deny" and forgets the decisions stored
    // for later waits, so that an answer given before the reset cannot answer
    // a new request that reuses its id.
    void denyAll();

    // The decision normalised to one of the three words.
    static QString sanitize(const QString& decision);
    // The word for a card state; none for `pending`.
    static std::optional<QString> decision(ApprovalState state);

    // Introspection for callers that must wait for a waiter to park.
    size_t parkedCount() const;
    size_t storedDecisionCount() const;

private:
    // One parked wait, answered exactly once.
    struct Slot {
        std::mutex m;
        std::condition_variable cv;
        std::optional<QString> word;
        void answer(const QString& w);
    };

    mutable std::mutex lock_;
    std::map<QString, std::vector<std::shared_ptr<Slot>>> pending_;
    std::map<QString, QString> preResolved_;
};

} // namespace mirel
