#include "qex_base/memory_policy.h"

namespace mirel_server::qex_base {

RosterAccessPolicy::RosterAccessPolicy(std::shared_ptr<const PersistedRoster> roster)
    : roster_(std::move(roster)), rules_(memory::StaticPolicy::open()) {}

bool RosterAccessPolicy::is_member(const std::optional<std::string>& caller, const std::string& group) const {
    if (!caller) {
        return false;
    }
    auto roster = roster_->snapshot();
    const Bot* bot = roster->find_bot(group);
    if (!bot || !bot->is_group()) {
        return false;
    }
    if (*caller == group) {
        return true;
    }
    const Group* g = roster->find_group(group);
    if (!g) {
        return false;
    }
    for (const auto& m : g->members) {
        if (m.bot_id == *caller) {
            return true;
        }
    }
    return false;
}

bool RosterAccessPolicy::can_read(const std::optional<std::string>& caller, std::string_view actor,
                                  const memory::ScopeKey& key) const {
    if (key.scope == memory::MemoryScope::group && actor != "user") {
        return is_member(caller, key.target_id);
    }
    return rules_->can_read(caller, actor, key);
}

bool RosterAccessPolicy::can_write(const std::optional<std::string>& caller, std::string_view actor,
                                   const memory::ScopeKey& key) const {
    if (key.scope == memory::MemoryScope::group && actor != "user") {
        return is_member(caller, key.target_id);
    }
    return rules_->can_write(caller, actor, key);
}

} // namespace mirel_server::qex_base
