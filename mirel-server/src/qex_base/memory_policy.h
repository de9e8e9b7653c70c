#pragma once

// The memory store's access policy under the stand-in: the rules of the
// plain engine's policy, with group memory open to the members the roster
// lists for the group and to the group bot itself (a group chat's turns run
// as the group).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "memory/policy.h"
#include "qex_base/persisted_roster.h"

namespace mirel_server::qex_base {

class RosterAccessPolicy final : public memory::AccessPolicy {
public:
    explicit RosterAccessPolicy(std::shared_ptr<const PersistedRoster> roster);

    bool can_read(const std::optional<std::string>& caller_bot_id, std::string_view actor,
                  const memory::ScopeKey& key) const override;
    bool can_write(const std::optional<std::string>& caller_bot_id, std::string_view actor,
                   const memory::ScopeKey& key) const override;

private:
    bool is_member(const std::optional<std::string>& caller, const std::string& group) const;

    std::shared_ptr<const PersistedRoster> roster_;
    std::shared_ptr<const memory::StaticPolicy> rules_;
};

} // namespace mirel_server::qex_base
