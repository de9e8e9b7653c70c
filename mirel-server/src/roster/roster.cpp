#include "roster/roster.h"

#include <algorithm>

#include "text/text_util.h"

namespace mirel_server::roster {

nlohmann::json to_json(const BotEntry& e) {
    nlohmann::json j = nlohmann::json::object();
    j["id"] = e.id;
    j["name"] = e.name;
    j["handle"] = e.handle;
    j["model"] = e.model;
    j["tags"] = e.tags;
    j["workspace_id"] = e.workspace_id;
    j["is_group"] = e.is_group;
    j["member_ids"] = e.member_ids;
    return j;
}

std::optional<BotEntry> RosterStore::get(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) {
        if (e.id == id) {
            return e;
        }
    }
    return std::nullopt;
}

std::vector<BotEntry> RosterStore::list() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::optional<std::string> refusal(const BotEntry& entry) {
    if (text::trim(entry.id).empty()) {
        return "id is required";
    }
    if (text::trim(entry.name).empty()) {
        return "name is required";
    }
    if (entry.is_group && entry.member_ids.size() < 2) {
        return "group requires at least 2 members";
    }
    return std::nullopt;
}

std::expected<BotEntry, std::string> RosterStore::upsert(const BotEntry& entry) {
    if (auto why = refusal(entry)) {
        return std::unexpected(*why);
    }
    std::lock_guard lock(mutex_);
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const BotEntry& e) { return e.id == entry.id; });
    if (it != entries_.end()) {
        *it = entry;
    } else {
        entries_.push_back(entry);
    }
    return entry;
}

bool RosterStore::remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto before = entries_.size();
    std::erase_if(entries_, [&](const BotEntry& e) { return e.id == id; });
    return entries_.size() != before;
}

std::shared_ptr<RosterStore> shared_roster() {
    static const std::shared_ptr<RosterStore> store = std::make_shared<RosterStore>();
    return store;
}

} // namespace mirel_server::roster
