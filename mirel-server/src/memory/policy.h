#pragma once

// Who may read or change which document tree. The store asks the policy
// before every read, list, write and undo and for every search hit.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "memory/entry.h"

namespace mirel_server::memory {

// Shared by the store and every connection thread for the life of the
// process: both questions must be callable from several threads at once,
// must not fail and must not call back into the store (the store may ask
// while it holds one of its own locks).
class AccessPolicy {
public:
    virtual ~AccessPolicy() = default;
    virtual bool can_read(const std::optional<std::string>& caller_bot_id, std::string_view actor,
                          const ScopeKey& key) const = 0;
    virtual bool can_write(const std::optional<std::string>& caller_bot_id, std::string_view actor,
                           const ScopeKey& key) const = 0;
};

// The actor "user" (exactly) passes every check. A bot writes only its own
// memory, reads every bot's memory and team memory, and reaches group
// memory only as a listed member.
class StaticPolicy final : public AccessPolicy {
public:
    // Both tables empty.
    static std::shared_ptr<StaticPolicy> open();

    StaticPolicy(std::set<std::string> isolated_bots,
                 std::map<std::string, std::set<std::string>> group_members)
        : isolated_bots_(std::move(isolated_bots)), group_members_(std::move(group_members)) {}

    bool can_read(const std::optional<std::string>& caller_bot_id, std::string_view actor,
                  const ScopeKey& key) const override;
    bool can_write(const std::optional<std::string>& caller_bot_id, std::string_view actor,
                   const ScopeKey& key) const override;

private:
    bool is_member(const std::optional<std::string>& caller, const std::string& group) const;

    // Bots that may not read team memory and whose own memory other bots may not read.
    std::set<std::string> isolated_bots_;
    // The members of each group.
    std::map<std::string, std::set<std::string>> group_members_;
};

} // namespace mirel_server::memory
