#pragma once

// The engine's memory store: bot, group and team memory kept as Markdown
// documents under one root, a revision per scope, one write-ahead record, one
// append-only journal with undo, and a full-text index. One engine per
// process, shared by every connection thread and turn worker; no close.
//
// A write is committed once its journal line is on disk: the line is
// appended under the store-wide commit mutex and synced outside it, so
// writers of other scopes that append meanwhile share one sync. That line
// is all a writer waits for. The store keeps each document it has touched
// in memory, changes it there at the commit, and answers reads from it; a
// writer thread of the store rewrites the documents and revision files the
// journal is ahead of, many writes of a scope in one rewrite, once the
// store is idle or within a second, and always in flush() and when the
// engine goes. A crash leaves documents behind their journal, which the
// next open brings up to date: the checkpoint file ("checkpoint.json")
// marks how much of the journal every document already holds, so that only
// the records after it are redone.
//
// Locks, always in this order: a scope's mutex, then the store-wide commit
// mutex (held only while a journal line is appended), then the index
// mutex. The scope-lock map's own mutex is released before a scope mutex is
// taken; the flush queue's mutex is a leaf.

#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include <thread>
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
    Prepared,        // the change worked out, nothing written yet
    JournalWritten,  // the journal line appended, not yet synced
    JournalSynced,   // the journal line on disk: the write is committed
    IndexQueued,     // the change queued for the index; the write is acknowledged next
    DocumentWritten, // later, by the store's writer: the document replaced
    MetaWritten,     // then "meta.json" replaced
};
// Called after each step of every commit when set (for the two rewrite
// steps, with the newest record the rewrite carries and no new body). Only
// tests set it (to stop the process at a chosen step); otherwise it costs
// one load per step.
using CommitProbe = void (*)(CommitStep step, const PendingTxn& txn);
void set_commit_probe(CommitProbe probe);
// Holds the store's writer of every engine while set: documents are then
// written only by flush() and at an engine's end. Only tests set it, to
// look at a store whose documents are behind their journal.
void hold_document_writer(bool hold);
// Calls the probe, if one is set.
void probe_commit_step(CommitStep step, const PendingTxn& txn);

// How a journal record redone on a document's lines went: changed them,
// found them already holding the change, or found no line it fits.
enum class Applied { Changed, AlreadyThere, Unmatched };
// Redoes one record on a document's lines; a change the lines already show
// is left alone, so redoing a record twice changes nothing more.
Applied redo_record(std::vector<Line>& lines, const JournalRecord& r);

class MemoryEngine {
public:
    // Creates the root, opens the index, completes or rolls back an
    // interrupted commit, and refills the index from the documents:
    // prepare() and then finish_open().
    static std::expected<std::shared_ptr<MemoryEngine>, MemoryError>
    open(const std::filesystem::path& root, std::shared_ptr<logutil::LogSink> log,
         std::shared_ptr<const AccessPolicy> policy);
    // The part of opening that can fail on what it finds: the root made
    // and locked, store files that are not regular files set aside (or, for
    // the journal, refused), the index file opened, an interrupted commit
    // settled and every document brought up to its journal. The engine it
    // gives serves nothing until finish_open() has run.
    static std::expected<std::shared_ptr<MemoryEngine>, MemoryError>
    prepare(const std::filesystem::path& root, std::shared_ptr<logutil::LogSink> log,
            std::shared_ptr<const AccessPolicy> policy);
    // The rest: the index kept or refilled from the documents, the first
    // checkpoint written, and the store's writer started. Nothing once done.
    // Never fails: the index is derived from the documents, so an index that
    // cannot be opened or refilled leaves the store serving everything but
    // searches, which tell why and try the index again after a back-off;
    // a checkpoint that cannot be written is tried again by the writer (the
    // journal keeps every record it would vouch for).
    std::expected<void, MemoryError> finish_open();

    MemoryEngine(const MemoryEngine&) = delete;
    MemoryEngine& operator=(const MemoryEngine&) = delete;
    // Writes what the documents are behind on, as flush() does.
    ~MemoryEngine();

    // Rewrites every document and revision file the journal is ahead of and
    // brings the index up to date; returns once done. With `durable`, also
    // syncs what was written since the checkpoint and moves it up to the
    // journal's end: an engine that stops cleanly does so. Without it, as
    // the store's writer does on its own, the files are written but may
    // still be in the system's cache (the journal holds their changes).
    std::expected<void, MemoryError> flush(bool durable = true);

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

    // What the store knows of one document: its lines with every committed
    // change made, and the file as the store last read or wrote it.
    struct DocState {
        std::vector<Line> lines;
        DocStamp disk;
        // Committed changes the file does not hold yet, oldest first.
        std::vector<JournalRecord> unwritten;
    };
    // One scope: its mutex, and under it the revision and documents.
    struct ScopeSlot {
        ScopeKey key;
        std::mutex mutex;
        bool rev_known = false;
        uint64_t rev = 0;
        DocStamp meta_disk;       // "meta.json" as last read or written
        bool meta_behind = false; // rev is not in "meta.json" yet
        std::map<std::optional<std::string>, DocState> docs;
        // The revision while "meta.json" is behind it, else -1; read without
        // the scope's mutex by read_meta.
        std::atomic<int64_t> rev_ahead{-1};
        // Why the writer last failed to write the scope's files, until it
        // succeeds again; writes to the scope are refused meanwhile.
        std::optional<MemoryError> write_error;
        // Whether any file of the scope is behind its journal.
        bool behind() const {
            if (meta_behind) {
                return true;
            }
            for (const auto& [topic, doc] : docs) {
                if (!doc.unwritten.empty()) {
                    return true;
                }
            }
            return false;
        }
    };

    std::shared_ptr<ScopeSlot> scope_slot(const ScopeKey& key);
    std::shared_ptr<std::mutex> scope_lock(const ScopeKey& key);
    // With the scope's mutex held: the revision, read from "meta.json" when
    // the store has not read it yet or the file changed since.
    std::expected<uint64_t, MemoryError> scope_rev_locked(ScopeSlot& slot);
    // With the scope's mutex held: the document, read and parsed when the
    // store has not read it yet or the file changed since. A file changed
    // by someone else while changes wait to be written is read again and
    // the waiting changes are made again on top of it: the edit is kept.
    std::expected<DocState*, MemoryError> doc_locked(ScopeSlot& slot,
                                                     const std::optional<std::string>& topic);
    // With the scope's mutex held: commits `record` (journal line, index)
    // and, once its line is written, makes `change` on the document's lines
    // and queues the document for the writer.
    std::expected<WriteResult, MemoryError>
    commit_change_locked(ScopeSlot& slot, DocState& doc, JournalRecord record, std::string index_op,
                         const std::function<void(std::vector<Line>&)>& change);
    // Whether the memory folder's file system has room for what committing
    // `record` to `doc` will write (the journal line now, the document and
    // revision file later): a write the store could not keep is refused
    // rather than acknowledged.
    std::expected<void, MemoryError> room_for(const DocState& doc, const JournalRecord& record) const;
    // The writer thread: waits for documents behind their journal, then for
    // the store to be idle (or the bound to pass), and writes them.
    void writer_loop();
    // Writes every scope queued for the writer; the document stamps it
    // moves go to the index. With `everything`, also makes what was written
    // since the last checkpoint durable and moves the checkpoint up.
    std::expected<void, MemoryError> write_behind(bool everything);
    // One file of a scope for the writer to replace: worked out under the
    // scope's mutex, staged without it (so that writes to the scope go on
    // meanwhile), synced, and renamed into place under the mutex again.
    struct WriteJob {
        std::optional<std::string> topic; // unset for the revision file
        bool meta = false;
        std::filesystem::path path;
        std::string final_path;
        std::string body;
        DocStamp disk;      // the file as the body was worked out
        size_t carried = 0; // records of `unwritten` the body holds
        uint64_t rev = 0;
    };
    // Works out and stages (unsynced) the scope's documents and revision
    // file the journal is ahead of.
    std::expected<void, MemoryError> stage_scope(ScopeSlot& slot, std::vector<WriteJob>& jobs);
    // Renames the scope's staged files, synced by then, into place; the
    // caller syncs the folder when `renamed`. A file someone else changed
    // meanwhile is left for the next round, which sets `skipped`.
    std::expected<void, MemoryError> publish_scope(ScopeSlot& slot, const std::vector<WriteJob>& jobs,
                                                   std::vector<MemoryIndex::DocChange>& changes,
                                                   bool& skipped, bool& renamed);
    // The journal length the checkpoint names, when it names one that fits
    // the journal.
    std::optional<uint64_t> read_checkpoint() const;
    std::expected<void, MemoryError> write_checkpoint(uint64_t journal_bytes);
    uint64_t journal_bytes() const;
    // What open found the checkpoint to be, once it matches the journal.
    void note_checkpoint(uint64_t bytes);
    // At the end of a successful open: from here on the engine writes its
    // files behind its commits.
    void start_writer();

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
    // Whether the scope's folder takes new files.
    std::expected<void, MemoryError> scope_writable(const ScopeKey& key) const;
    std::expected<PendingTxn, MemoryError> make_txn(const ScopeKey& key,
                                                    const std::optional<std::string>& topic,
                                                    JournalRecord journal, std::string new_body,
                                                    std::string index_op);
    // Appends the record's line, syncs it and queues the change for the
    // index. `written` tells whether the line went into the journal (the
    // write then stands even when the sync fails).
    std::expected<void, MemoryError> commit_pending(const PendingTxn& txn, bool& written);
    // Redoes the given journal records of the scope (oldest first) on its
    // documents, writing each document that comes out different once, and
    // the revision file; `file_rev` is what the revision file holds. The
    // files end up synced. The index is not touched: the commit already
    // mirrored the changes, and at open the changed document stamps refill it.
    // With `rebuild`, the records are the scope's whole history and one
    // summary is logged instead of a line per record.
    std::expected<void, MemoryError> replay_records(const ScopeKey& key,
                                                    const std::vector<JournalRecord>& records,
                                                    uint64_t file_rev, bool rebuild);
    // At open: brings every scope's files up to its journal records: those
    // after the checkpoint, and a scope's newest record when there is no
    // checkpoint (a store of an older engine, which left a scope at most one
    // record behind).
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
    // With the index mutex held, after a catch-up failed: warns once about
    // the oldest change the index is behind on.
    void warn_index_behind_locked();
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
    // The index refilled from the documents of `docs` (the index mutex held,
    // the index open).
    std::expected<void, MemoryError> refill_index_locked(const std::vector<TreeDoc>& docs);
    // reindex_tree, refresh_index and rebuild_index with the index mutex held.
    std::expected<void, MemoryError> reindex_tree_locked();
    std::expected<void, MemoryError> refresh_index_locked();
    std::expected<void, MemoryError> rebuild_index_locked();
    // With the index mutex held: opens the index file (one the system
    // cannot open is set aside and made anew) and brings it up to the
    // documents. On failure the store goes on without an index: the reason
    // is kept for searches, warned about once, and the next try waits for
    // a back-off.
    std::expected<void, MemoryError> open_index_locked();
    // With the index mutex held: the open index, or (once the back-off has
    // passed) another try at opening it; else why there is none.
    std::expected<MemoryIndex*, MemoryError> usable_index_locked();
    // A text about the store's files for a client: names under the root
    // are given relative to it.
    std::string relative_to_root(std::string text) const;
    std::expected<void, MemoryError> recover_record(const PendingTxn& txn);
    std::string next_id(std::string_view prefix);
    void log(std::string_view level, std::string_view event, const std::string& extra) const;

    std::filesystem::path root_;
    std::shared_ptr<const AccessPolicy> policy_;
    std::shared_ptr<logutil::LogSink> log_;
    std::function<std::string()> clock_;

    mutable std::mutex scope_locks_mutex_;
    std::map<std::string, std::shared_ptr<ScopeSlot>> scope_locks_;

    // Serialises journal appends of every scope, and the settling of a
    // write-ahead record left by an older engine.
    std::mutex commit_mutex_;
    // An append failed and could not be undone: the journal may end in a
    // partial line, cut off before the next append (guarded by the commit
    // mutex).
    bool journal_tail_suspect_ = false;
    JournalAppender journal_;

    // Scopes whose files are behind their journal, for the writer (guarded
    // by flush_mutex_, a leaf lock).
    std::mutex flush_mutex_;
    std::condition_variable flush_cv_;
    std::map<std::string, std::shared_ptr<ScopeSlot>> behind_;
    std::chrono::steady_clock::time_point behind_since_{};
    std::chrono::steady_clock::time_point last_commit_{};
    bool stopping_ = false;
    // One writer or flush() at a time.
    std::mutex writing_mutex_;
    std::thread writer_;
    bool opened_ = false;
    // The journal length the checkpoint file names (guarded by
    // writing_mutex_ for writes; read by the writer's loop).
    std::atomic<uint64_t> checkpoint_bytes_{0};
    bool checkpoint_known_ = false;
    // Set while opening when a scope could not be brought up to its journal:
    // the checkpoint then stays where it was.
    bool replay_incomplete_ = false;
    // Set while opening: the index walk sweeps stray temporary files.
    bool sweep_temporaries_ = false;
    // The journal length the checkpoint is to name once finish_open runs.
    std::optional<uint64_t> checkpoint_due_;
    // The checkpoint open was to write could not be written: the writer
    // tries again, a back-off apart, until one is written.
    std::atomic<bool> checkpoint_owed_{false};
    // Scopes (by lock key) a document or revision file of which was set
    // aside while opening: rebuilt from the journal.
    std::set<std::string> set_aside_scopes_;
    // At prepare(): moves every store file the store cannot read as a
    // regular file out of the way, with a WARN; refuses a journal that is
    // none, whose records only its owner can bring back.
    std::expected<void, MemoryError> set_aside_irregular_files();
    // The names in the memory folder once set_aside_irregular_files has
    // listed it, while prepare() runs and nothing has written there: a name
    // not among them is missing without a call to look. Unset otherwise.
    std::optional<std::set<std::string>> open_listing_;
    bool may_exist(std::string_view name) const {
        return !open_listing_ || open_listing_->contains(std::string(name));
    }
    // The checkpoint as replay_journal read it.
    std::optional<uint64_t> open_checkpoint_;
    // While open_listing_ is set: the scopes (by lock key) whose folders
    // set_aside_irregular_files listed, and those of them holding an empty
    // document (the store never writes one: the system lost its text).
    std::set<std::string> listed_scopes_;
    std::set<std::string> emptied_scopes_;

    std::mutex index_mutex_;
    // Null until opened, and while it cannot be (guarded by the index mutex,
    // as are the three below).
    std::unique_ptr<MemoryIndex> index_;
    // Why the index could not be opened or refilled, while it cannot.
    std::optional<std::string> index_trouble_;
    std::chrono::steady_clock::time_point index_retry_at_{};
    std::chrono::milliseconds index_backoff_{0};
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
    std::string index_warned_; // journal id warned about last
    // Changes of commits waiting for the index mutex, in commit order; a
    // leaf lock, taken with or without the index mutex held.
    std::mutex index_queue_mutex_;
    std::vector<IndexChange> index_queue_;

    std::atomic<uint64_t> counter_{1};
    // The memory folder, locked for the life of the engine.
    int root_lock_fd_ = -1;
};

} // namespace mirel_server::memory
