#pragma once

// The engine's memory store: bot, group and team memory kept as Markdown
// documents under one root, a revision per scope, one write-ahead record, one
// append-only journal with undo, and a full-text index. One engine per
// process, shared by every connection thread and turn worker; no close.
//
// A write is committed once its journal line is on disk: the line is
// appended under the store-wide commit mutex and synced outside it, so
// writers of other scopes that append meanwhile share one sync. The
// document and the revision file, staged as temporary files before the
// line is appended, are put in place after it; a document that a crash left
// behind its journal is brought up to date at the next open.
//
// Locks, always in this order: a scope's mutex, then the store-wide commit
// mutex (held only while a journal line is appended), then the index
// mutex. The scope-lock map's own mutex is released before a scope mutex is
// taken.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "log/logutil.h"
#include "memory/entry.h"
#include "memory/error.h"
#include "memory/index.h"
#include "memory/policy.h"
#include "memory/store/journal.h"

namespace mirel_server::memory {

// Most characters the main document of a scope should hold; list() warns
// beyond it but cuts nothing.
inline constexpr uint64_t kCapChars = 8000;
// How far back undo and recovery look in the journal.
inline constexpr uint64_t kJournalWindow = 10000;

struct ReadResult {
    std::string text; // the document file, or "# Memory\n" when missing
    uint64_t rev = 0;
    std::vector<MemoryEntry> entries;
};

struct ListResult {
    std::vector<MemoryEntry> entries; // of the main document
    std::vector<std::string> topics;
    uint64_t rev = 0;
    uint64_t used_chars = 0; // code points of the entries' texts
    uint64_t cap_chars = kCapChars;
};

// One change to a scope's document, as memory/write asks for it.
struct WriteRequest {
    ScopeKey key{};
    std::optional<std::string> topic = std::nullopt; // absent: the main document
    std::string entry_op{};                          // "add", "update" or "delete"
    std::optional<std::string> entry_id = std::nullopt;
    std::optional<std::string> text = std::nullopt;
    std::string source{}; // one of kKnownSources
    uint64_t expected_rev = 0;
    std::string actor{};
    std::optional<std::string> caller_bot_id = std::nullopt;
};

// Clock text at the fixed offset +08:00, e.g. "2023-11-15T06:13:20+08:00".
std::string clock_text(int64_t unix_seconds);
std::string system_clock();
// prefix + hex nanoseconds + hex counter, e.g. "mem_17979cfe3d85cd151".
std::string make_id(std::string_view prefix, uint64_t unix_nanos, uint64_t counter);

// Where a commit stands; handed to the commit probe (see below).
enum class CommitStep {
    Staged,          // the document's and the revision file's temporary files written
    JournalWritten,  // the journal line appended, not yet synced
    JournalSynced,   // the journal line on disk: the write is committed
    DocumentWritten, // the document replaced
    MetaWritten,     // "meta.json" replaced
    IndexApplied,    // the index updated
};
// Called after each step of every commit when set. Only tests set it (to stop
// the process at a chosen step); otherwise it costs one load per step.
using CommitProbe = void (*)(CommitStep step, const PendingTxn& txn);
void set_commit_probe(CommitProbe probe);

class MemoryEngine {
public:
    // Creates the root, opens the index, completes or rolls back an
    // interrupted commit, and refills the index from the documents.
    static std::expected<std::shared_ptr<MemoryEngine>, MemoryError>
    open(const std::filesystem::path& root, std::shared_ptr<logutil::LogSink> log,
         std::shared_ptr<const AccessPolicy> policy);

    MemoryEngine(const MemoryEngine&) = delete;
    MemoryEngine& operator=(const MemoryEngine&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Asks the policy, validates the operation and source, and commits the
    // change when the scope is at `expected_rev`.
    std::expected<WriteResult, MemoryError> write(const WriteRequest& request);

    // The memory tools: the calling bot's own main document, actor and source
    // "bot", at whatever revision the scope has.
    std::expected<WriteResult, MemoryError> bot_remember(std::string_view bot_id, std::string_view text);
    std::expected<WriteResult, MemoryError> bot_forget(std::string_view bot_id, std::string_view entry_id);

    std::expected<ReadResult, MemoryError> read(const ScopeKey& key, const std::optional<std::string>& topic,
                                                std::string_view actor,
                                                const std::optional<std::string>& caller_bot_id);
    std::expected<ListResult, MemoryError> list(const ScopeKey& key, std::string_view actor,
                                                const std::optional<std::string>& caller_bot_id);
    // Best first; at most `limit` hits the actor may read (20 when limit is
    // 0). An empty query gives no hits.
    std::expected<std::vector<SearchHit>, MemoryError>
    search(std::string_view query, std::optional<MemoryScope> scope,
           const std::optional<std::string>& target_id, uint64_t limit, std::string_view actor,
           const std::optional<std::string>& caller_bot_id);
    // Oldest first; the newest `limit` matching records, all for 0. Asks no
    // policy question: callers do.
    std::expected<std::vector<JournalRecord>, MemoryError>
    read_journal(std::optional<MemoryScope> scope, const std::optional<std::string>& target_id,
                 uint64_t limit) const;
    // The scope's records with a revAfter above `after_rev`, oldest first,
    // at most the newest `limit`; reads only the journal's tail back to
    // `after_rev`. Asks no policy question: callers do.
    std::expected<std::vector<JournalRecord>, MemoryError>
    read_journal_after(const ScopeKey& key, uint64_t after_rev, uint64_t limit) const;
    // Reverts one journal record, or every record of a batch, newest first.
    std::expected<WriteResult, MemoryError> undo(const std::optional<std::string>& journal_id,
                                                 const std::optional<std::string>& batch_id,
                                                 std::optional<uint64_t> expected_rev, std::string_view actor,
                                                 const std::optional<std::string>& caller_bot_id);

    // The scope's revision: 0 without a readable "meta.json".
    std::expected<uint64_t, MemoryError> read_meta(const ScopeKey& key) const;

    // The access policy's answer for reading `key`, for callers that go on to
    // reads that ask no policy question themselves (read_meta, read_journal).
    bool can_read(const ScopeKey& key, std::string_view actor,
                  const std::optional<std::string>& caller_bot_id) const {
        return policy_->can_read(caller_bot_id, actor, key);
    }

    // Empties the index and refills it from every document under the root.
    std::expected<void, MemoryError> reindex_tree();
    // The same, then logs "memory.index_rebuilt".
    std::expected<void, MemoryError> rebuild_index();

    // Checks for tests and diagnostics: the index rows, by entry id.
    std::expected<std::vector<SearchHit>, MemoryError> index_rows();

private:
    MemoryEngine(std::filesystem::path root, std::shared_ptr<logutil::LogSink> log,
                 std::shared_ptr<const AccessPolicy> policy, std::unique_ptr<MemoryIndex> index);

    std::shared_ptr<std::mutex> scope_lock(const ScopeKey& key);

    // A scope entered for a read, a list or an undo: its lock held and its
    // revision read under it.
    struct HeldScope {
        std::shared_ptr<std::mutex> mutex;
        std::unique_lock<std::mutex> lock;
        uint64_t rev = 0;
    };
    enum class Access { Read, Write };
    // Asks the policy for `access` (a refusal is logged as "memory.denied"
    // for `op`), then takes the scope's lock and reads its revision.
    std::expected<HeldScope, MemoryError> enter_scope(const ScopeKey& key, Access access, std::string_view op,
                                                      std::string_view actor,
                                                      const std::optional<std::string>& caller_bot_id);
    void log_denied(std::string_view op, const ScopeKey& key) const;
    std::expected<WriteResult, MemoryError> bot_tool_write(std::string_view bot_id, std::string_view op,
                                                           const std::optional<std::string>& entry_id,
                                                           const std::optional<std::string>& text);
    // With the scope's lock held; the request's caller is not asked about.
    std::expected<WriteResult, MemoryError> write_locked(const WriteRequest& request);
    std::expected<WriteResult, MemoryError> restore_entry_locked(const ScopeKey& key,
                                                                 const std::optional<std::string>& topic,
                                                                 const MemoryEntry& entry,
                                                                 std::string_view actor);
    std::expected<PendingTxn, MemoryError> make_txn(const ScopeKey& key,
                                                    const std::optional<std::string>& topic,
                                                    JournalRecord journal, std::string new_body,
                                                    std::string index_op);
    std::expected<void, MemoryError> commit_pending(const ScopeKey& key, const PendingTxn& txn);
    // With the scope's lock held: when a commit of the scope could not put
    // its files in place, brings them up to its journal first.
    std::expected<void, MemoryError> catch_up_scope_locked(const ScopeKey& key);
    // Applies the given journal records of the scope (those above its
    // revision file's revision, oldest first) to its documents and moves the
    // revision file along. The index is not touched: the commit already
    // mirrored them, and at open the changed document stamps refill it.
    std::expected<void, MemoryError> replay_records(const ScopeKey& key,
                                                    const std::vector<JournalRecord>& records);
    // At open: finds the scopes whose newest journal record is above their
    // revision file and replays it.
    std::expected<void, MemoryError> replay_journal();
    // Mirrors the change into the index, together with those of commits
    // that queued theirs meanwhile. A change the index cannot take is kept,
    // in commit order, and applied before anything else reads or changes the
    // index; the error is still returned.
    std::expected<void, MemoryError> apply_index(const PendingTxn& txn,
                                                 const MemoryIndex::DocChange* change = nullptr);
    // With the index mutex held.
    std::expected<void, MemoryError> apply_index_locked(const PendingTxn& txn,
                                                        const MemoryIndex::DocChange* change);
    std::expected<void, MemoryError> catch_up_index_locked();
    std::expected<void, MemoryError> recover_pending();
    // One document found under the root by the index walk.
    struct TreeDoc {
        ScopeKey key;
        std::optional<std::string> topic;
        std::filesystem::path path;
        DocFile file;
    };
    // With `sweep`, temporary files holding text staged by a commit that a
    // crash stopped are removed on the way (only at open, when no commit is
    // staging); the empty spares commits leave stay.
    std::expected<std::vector<TreeDoc>, MemoryError> walk_documents(bool sweep = false) const;
    std::expected<void, MemoryError> fill_index(const std::vector<TreeDoc>& docs,
                                                const MemoryIndex::Insert& insert) const;
    // At open: keeps the index when its document stamps match the tree,
    // else refills it.
    std::expected<void, MemoryError> refresh_index();
    std::expected<void, MemoryError> recover_record(const PendingTxn& txn);
    std::string next_id(std::string_view prefix);
    void log(std::string_view level, std::string_view event, const std::string& extra) const;

    std::filesystem::path root_;
    std::shared_ptr<const AccessPolicy> policy_;
    std::shared_ptr<logutil::LogSink> log_;
    std::function<std::string()> clock_;

    std::mutex scope_locks_mutex_;
    std::map<std::string, std::shared_ptr<std::mutex>> scope_locks_;

    // Serialises journal appends of every scope, and the settling of a
    // write-ahead record left by an older engine.
    std::mutex commit_mutex_;
    // An append failed and could not be undone: the journal may end in a
    // partial line, cut off before the next append (guarded by the commit
    // mutex).
    bool journal_tail_suspect_ = false;
    JournalAppender journal_;
    // Lock keys of scopes whose files are behind their journal records
    // because a committed write could not put them in place.
    std::mutex behind_mutex_;
    std::set<std::string> scopes_behind_;
    // Set while opening: the index walk sweeps stray temporary files.
    bool sweep_temporaries_ = false;

    std::mutex index_mutex_;
    std::unique_ptr<MemoryIndex> index_;
    // One committed change for the index, with its document's stamps when
    // the commit put the document in place.
    struct IndexChange {
        PendingTxn txn;
        std::optional<MemoryIndex::DocChange> change;
    };
    // Committed changes the index has not taken yet, oldest first (guarded
    // by the index mutex). Every search, change and check of the index
    // applies them first, so an acknowledged write is never missing from a
    // search, and a later change to the same entry never lands before them.
    std::vector<IndexChange> index_behind_;
    // Changes of commits waiting for the index mutex, in commit order; a
    // leaf lock, taken with or without the index mutex held.
    std::mutex index_queue_mutex_;
    std::vector<IndexChange> index_queue_;

    std::atomic<uint64_t> counter_{1};
};

} // namespace mirel_server::memory
