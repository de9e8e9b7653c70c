#include "Chat/ApprovalDecisionWaiter.h"

namespace mirel {

void ApprovalDecisionWaiter::Slot::answer(const QString& w) {
    {
        std::lock_guard guard(m);
        if (word) {
            return;
        }
        word = w;
    }
    cv.notify_all();
}

ApprovalDecisionWaiter::~ApprovalDecisionWaiter() {
    denyAll();
}

QString ApprovalDecisionWaiter::sanitize(const QString& decision) {
    if (decision == once || decision == always || decision == deny) {
        return decision;
    }
    return deny;
}

std::optional<QString> ApprovalDecisionWaiter::decision(ApprovalState state) {
    switch (state) {
    case ApprovalState::pending:
        return std::nullopt;
    case ApprovalState::approved:
        return once;
    case ApprovalState::alwaysAllowed:
        return always;
    case ApprovalState::denied:
        return deny;
    }
    return std::nullopt;
}

QString ApprovalDecisionWaiter::wait(const QString& id) {
    auto slot = std::make_shared<Slot>();
    {
        std::lock_guard guard(lock_);
        auto stored = preResolved_.find(id);
        if (stored != preResolved_.end()) {
            QString word = std::move(stored->second);
            preResolved_.erase(stored);
            return sanitize(word);
        }
        pending_[id].push_back(slot);
    }
    std::unique_lock slotLock(slot->m);
    slot->cv.wait(slotLock, [&] { return slot->word.has_value(); });
    return *slot->word;
}

void ApprovalDecisionWaiter::resolve(const QString& id, const QString& decision) {
    const QString word = sanitize(decision);
    std::vector<std::shared_ptr<Slot>> parked;
    {
        std::lock_guard guard(lock_);
        auto it = pending_.find(id);
        if (it == pending_.end()) {
            preResolved_[id] = word;
            return;
        }
        parked = std::move(it->second);
        pending_.erase(it);
    }
    for (const auto& slot : parked) {
        slot->answer(word);
    }
}

void ApprovalDecisionWaiter::denyAll() {
    std::map<QString, std::vector<std::shared_ptr<Slot>>> taken;
    {
        std::lock_guard guard(lock_);
        taken.swap(pending_);
        preResolved_.clear();
    }
    for (const auto& [id, slots] : taken) {
        for (const auto& slot : slots) {
            slot->answer(deny);
        }
    }
}

size_t ApprovalDecisionWaiter::parkedCount() const {
    std::lock_guard guard(lock_);
    size_t n = 0;
    for (const auto& [id, slots] : pending_) {
        n += slots.size();
    }
    return n;
}

size_t ApprovalDecisionWaiter::storedDecisionCount() const {
    std::lock_guard guard(lock_);
    return preResolved_.size();
}

} // namespace mirel
