#include "memory/policy.h"

namespace mirel_server::memory {

std::shared_ptr<StaticPolicy> StaticPolicy::open() {
    return std::make_shared<StaticPolicy>(std::set<std::string>{},
                                          std::map<std::string, std::set<std::string>>{});
}

bool StaticPolicy::is_member(const std::optional<std::string>& caller, const std::string& group) const {
    if (!caller || group_members_.empty()) {
        return false;
    }
    auto it = group_members_.find(group);
    if (it == group_members_.end() || it->second.empty()) {
        return false;
    }
    return it->second.contains(*caller);
}

bool StaticPolicy::can_read(const std::optional<std::string>& caller, std::string_view actor,
                            const ScopeKey& key) const {
    if (actor == "user") {
        return true;
    }
    switch (key.scope) {
    case MemoryScope::bot:
        if (caller && *caller == key.target_id) {
            return true;
        }
        return isolated_bots_.empty() || !isolated_bots_.contains(key.target_id);
    case MemoryScope::group:
        return is_member(caller, key.target_id);
    case MemoryScope::team:
        if (!caller || isolated_bots_.empty()) {
            return true;
        }
        return !isolated_bots_.contains(*caller);
    }
    return false;
}

bool StaticPolicy::can_write(const std::optional<std::string>& caller, std::string_view actor,
                             const ScopeKey& key) const {
    if (actor == "user") {
        return true;
    }
    switch (key.scope) {
    case MemoryScope::bot:
        return caller && *caller == key.target_id;
    case MemoryScope::group:
        return is_member(caller, key.target_id);
    case MemoryScope::team:
        return false;
    }
    return false;
}

} // namespace mirel_server::memory
