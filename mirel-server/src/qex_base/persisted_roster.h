#pragma once

// The stand-in's roster: workspaces, bots, tags and group member lists kept
// in one JSON file in the engine's home and changed by the roster methods.
// Every bot has a current engine session from the moment it is created.
//
// A change becomes the roster readers see, and is answered, only once it is
// in the file: a change that cannot be saved changes nothing, and every
// answered change is in the file. Changes are made in place on the roster
// that is being changed, so that one costs what it touches, not the whole
// roster; the file is written once for every change made while the last
// write was under way or while their callers did not yet wait (a burst of
// changes costs one or a few writes, not one each). Readers take the
// roster as last saved without waiting for a change or a save.
//
// The file never grows past what the engine reads (kMaxStateFileBytes): a
// change that would make it larger is refused.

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
#include "qex_base/state_file.h"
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
    // empty (refusing every change when it could not be set aside). The
    // file is read, and kept by every change, within `max_file_bytes`.
    static std::shared_ptr<PersistedRoster> open(std::filesystem::path file,
                                                 std::shared_ptr<logutil::LogSink> log,
                                                 size_t max_file_bytes = kMaxStateFileBytes);

    // The roster as last saved; never changes afterwards.
    std::shared_ptr<const RosterData> snapshot() const;
    // The "roster/list" result as compact JSON with sorted keys, rendered
    // once per roster state (by the change that made it; the roster read at
    // start-up on first use).
    std::shared_ptr<const std::string> list_text() const;

    // A change made but perhaps not yet saved: what it answers once it is,
    // and the number that wait_saved() takes.
    struct Staged {
        Mutation mutation;
        uint64_t ticket = 0;
    };
    // Makes one change (see mutation_for) without waiting for its save.
    // Values beyond the bounds of qex_base/params.h, a roster list growing
    // beyond kMaxRosterItems and a file growing beyond the most it reads
    // are refused with INVALID_PARAMS, changing nothing.
    std::expected<Staged, Refusal> stage(MutationFn change, const json& params);
    // Returns once the change of `ticket` (and every one before it) is in
    // the file, writing it when no other caller is; the refusal when it
    // could not be saved (then it is undone).
    std::expected<void, Refusal> wait_saved(uint64_t ticket);
    // stage() and wait_saved() together.
    std::expected<Mutation, Refusal> apply(MutationFn change, const json& params);

    // The most bots (and workspaces, tags, groups) a roster holds.
    static constexpr size_t kMaxRosterItems = 20000;

    // The bot whose current session is `session_id`, if any.
    std::optional<Bot> bot_for_session(const std::string& session_id) const;

    const std::filesystem::path& file() const { return file_; }

private:
    PersistedRoster(std::filesystem::path file, std::shared_ptr<logutil::LogSink> log, RosterData data,
                    bool writable, size_t max_file_bytes);
    void publish(std::shared_ptr<const RosterData> data);
    // Under change_mu_: whether the change of `ticket` was lost to a failed
    // write.
    bool lost_locked(uint64_t ticket) const;

    const std::filesystem::path file_;
    std::shared_ptr<logutil::LogSink> log_;
    const bool writable_;
    const size_t max_file_bytes_;

    // Changes and the writes that save them. Never held across a write.
    std::mutex change_mu_;
    std::condition_variable saved_cv_;
    RosterData pending_;      // every change made so far
    size_t pending_bytes_;    // the file pending_ makes, or more than that
    bool bytes_exact_ = true; // pending_bytes_ is exact, not only a bound
    uint64_t applied_ = 0;    // changes made so far
    uint64_t saved_ = 0;      // of them, those in the file (or lost)
    // Changes lost to a failed write, as ranges (first, last], and why.
    std::vector<std::pair<uint64_t, uint64_t>> lost_;
    std::string failure_;
    bool writing_ = false; // one writer at a time

    mutable std::mutex read_mu_;
    std::shared_ptr<const RosterData> data_;
    mutable std::shared_ptr<const std::string> list_text_;
};

} // namespace mirel_server::qex_base
