#pragma once

// The stand-in's roster: workspaces, bots, tags and group member lists kept
// in one JSON file in the engine's home and changed by the roster methods.
// Every bot has a current engine session from the moment it is created.
//
// A change is made on a copy, written to the file, and only then becomes
// the roster readers see and is answered: a change that cannot be saved
// changes nothing, and every answered change is in the file. Changes that
// arrive while a write is under way are written together by the next one,
// so a burst of changes costs one or two writes, not one each. Readers take
// the current roster without waiting for a change or a save.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "log/logutil.h"
#include "qex_base/params.h"
#include "qex_base/roster_records.h"
#include "text/json_read.h"

namespace mirel_server::qex_base {

inline constexpr const char* kRosterFileName = "roster.json";
inline constexpr const char* kRosterModule = "qex.roster";

// What a roster change answers and what it started.
struct Mutation {
    json result;
    // Sessions that began with this change (a new bot's first session).
    std::vector<std::string> started_sessions;
    // False when the request found nothing to change (nothing is written).
    bool changed = true;
};

// One roster change over the roster copy; the INVALID_PARAMS message when
// the params do not fit.
using MutationFn = std::expected<void, std::string> (*)(RosterData&, const json_read::Reader& params,
                                                        Mutation& out);

// The change a method names: "roster/upsertBot", "roster/deleteBot",
// "roster/upsertWorkspace", "roster/deleteWorkspace", "roster/createTag",
// "roster/renameTag", "roster/deleteTag", "roster/setBotTags",
// "roster/setGroupMembers", and the plain "roster/upsert" and
// "roster/delete"; null for any other method.
MutationFn mutation_for(std::string_view method);

class PersistedRoster {
public:
    // Reads the roster file at `file`: a missing file is an empty roster; an
    // unreadable one is set aside with a WARN line and the roster starts
    // empty (refusing every change when it could not be set aside).
    static std::shared_ptr<PersistedRoster> open(std::filesystem::path file,
                                                 std::shared_ptr<logutil::LogSink> log);

    // The roster as it is now; never changes afterwards.
    std::shared_ptr<const RosterData> snapshot() const;
    // The "roster/list" result as compact JSON with sorted keys, rendered
    // once per roster state (by the change that made it; the roster read at
    // start-up on first use).
    std::shared_ptr<const std::string> list_text() const;

    // Applies one change (see mutation_for) and returns once it is saved.
    // Values beyond the bounds of qex_base/params.h, and a roster list
    // growing beyond kMaxRosterItems, are refused with INVALID_PARAMS.
    std::expected<Mutation, Refusal> apply(MutationFn change, const json& params);

    // The most bots (and workspaces, tags, groups) a roster holds.
    static constexpr size_t kMaxRosterItems = 20000;

    // The bot whose current session is `session_id`, if any.
    std::optional<Bot> bot_for_session(const std::string& session_id) const;

    const std::filesystem::path& file() const { return file_; }

private:
    PersistedRoster(std::filesystem::path file, std::shared_ptr<logutil::LogSink> log, RosterData data,
                    bool writable);
    void publish(std::shared_ptr<const RosterData> data);

    const std::filesystem::path file_;
    std::shared_ptr<logutil::LogSink> log_;
    const bool writable_;

    // Changes and the writes that save them. Never held across a write.
    std::mutex change_mu_;
    std::condition_variable saved_cv_;
    std::shared_ptr<const RosterData> pending_; // every change applied so far
    uint64_t applied_ = 0;                      // changes applied so far
    uint64_t saved_ = 0;                        // of them, those in the file
    uint64_t failed_ = 0;                       // changes up to this one failed to save
    std::string failure_;                       // and why
    bool writing_ = false;                      // one writer at a time

    mutable std::mutex read_mu_;
    std::shared_ptr<const RosterData> data_;
    mutable std::shared_ptr<const std::string> list_text_;
};

} // namespace mirel_server::qex_base
