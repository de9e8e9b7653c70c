#pragma once

// The engine's in-memory roster of bots and group chats. Nothing is stored
// on disk: every engine process starts with an empty roster.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirel_server::roster {

struct BotEntry {
    std::string id;
    std::string name;
    std::string handle;
    std::string model;
    std::vector<std::string> tags;
    std::string workspace_id;
    bool is_group = false;
    std::vector<std::string> member_ids;

    bool operator==(const BotEntry&) const = default;
};

// All eight keys, always present; the default json map writes them in byte order.
nlohmann::json to_json(const BotEntry& entry);

// Why an entry cannot be stored: "id is required", "name is required" or
// "group requires at least 2 members"; nullopt when it can.
std::optional<std::string> refusal(const BotEntry& entry);

// An ordered list of entries with unique ids, behind one mutex. Ids compare
// byte for byte; callers trim them first.
class RosterStore {
public:
    std::optional<BotEntry> get(const std::string& id) const;
    std::vector<BotEntry> list() const;
    // Validates and stores a copy (replacing an entry with the same id in
    // place); returns the entry or the reason it was refused.
    std::expected<BotEntry, std::string> upsert(const BotEntry& entry);
    // Removes every entry with this id; true when the roster became shorter.
    bool remove(const std::string& id);

private:
    mutable std::mutex mutex_;
    std::vector<BotEntry> entries_;
};

// The process-wide roster, created empty by its first caller.
std::shared_ptr<RosterStore> shared_roster();

} // namespace mirel_server::roster
