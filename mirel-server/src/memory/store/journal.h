#pragma once

// The store's records on disk: the revision file "meta.json", the journal
// "journal.jsonl" (one JournalRecord per line, append-only) and the
// write-ahead record "pending.json" (the one PendingTxn of the commit in
// progress), with their exact byte forms.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/error.h"

namespace mirel_server::memory {

inline constexpr const char* kJournalFile = "journal.jsonl";
inline constexpr const char* kPendingFile = "pending.json";
// How much of the journal every document holds.
inline constexpr const char* kCheckpointFile = "checkpoint.json";
inline constexpr const char* kMetaFile = "meta.json";
inline constexpr const char* kMainDocument = "MEMORY.md";
inline constexpr const char* kIndexFile = ".index.sqlite";

struct JournalRecord {
    std::string id; // "j_…"
    std::optional<std::string> batch_id;
    std::string ts;
    std::string scope; // wire word
    std::string target_id;
    std::string actor;
    std::string op; // "add", "update", "delete" or "undo"
    std::string entry_id;
    std::optional<std::string> topic;
    std::optional<std::string> before; // entry line before the change
    std::optional<std::string> after;  // entry line after the change
    uint64_t rev_before = 0;
    uint64_t rev_after = 0;

    bool operator==(const JournalRecord&) const = default;
};

struct PendingTxn {
    std::string op = "write";
    std::string scope;
    std::string target_id;
    std::optional<std::string> topic;
    uint64_t expected_rev = 0;
    std::string tmp_path; // root-relative, "/" separated
    std::string final_path;
    std::string meta_tmp_path;
    std::string meta_final_path;
    std::string new_body;
    uint64_t new_rev = 0;
    JournalRecord journal;
    std::string started_at;
    std::string index_op; // "upsert" or "remove"

    bool operator==(const PendingTxn&) const = default;
};

struct WriteResult {
    std::string entry_id;
    std::string journal_id;
    uint64_t rev = 0;

    bool operator==(const WriteResult&) const = default;
};

// "{\n  \"rev\": N\n}" with no final newline.
std::string render_meta(uint64_t rev);
// The revision, or nullopt when the text is not a revision file.
std::optional<uint64_t> parse_meta(std::string_view text);

// Compact JSON, keys in record order, absent values as null, with the final
// line feed. A text that is not valid UTF-8 fails with invalid params.
std::expected<std::string, MemoryError> journal_line(const JournalRecord& record);
// Reads one journal line. Invalid params with the parser's message for text
// that is not a record (a key given twice included).
std::expected<JournalRecord, MemoryError> parse_journal_line(std::string_view line);

// Pretty-printed with two-space indents and no final newline.
std::expected<std::string, MemoryError> render_pending(const PendingTxn& txn);
std::expected<PendingTxn, MemoryError> parse_pending(std::string_view text);

// Reads journal lines for one scope word and one target id, each only when
// given; a line that is not a record is passed over (and counted): the open
// of the store warns about each one.
class JournalLineReader {
public:
    JournalLineReader(std::optional<std::string> scope, std::optional<std::string> target_id)
        : scope_(std::move(scope)), target_id_(std::move(target_id)) {}

    // The record on `line` when the filter keeps it; nullopt for a blank or
    // filtered line, and for text that is not a record.
    std::optional<JournalRecord> take(std::string_view line);
    // Set only by fail(), for a read that cannot go on.
    const std::optional<MemoryError>& failure() const { return failure_; }
    void fail(MemoryError error) { failure_ = std::move(error); }
    // Lines passed over because they are not records.
    uint64_t skipped() const { return skipped_; }

private:
    uint64_t skipped_ = 0;
    std::optional<std::string> scope_;
    std::optional<std::string> target_id_;
    std::optional<MemoryError> failure_;
};

// An io error "<what> <path>: <strerror(err)>".
MemoryError journal_io_error(std::string_view what, const std::filesystem::path& path, int err);

// A journal file opened by open_journal: its descriptor (the caller closes
// it) and its size when it was opened.
struct OpenedJournal {
    int fd = -1;
    off_t size = 0;
};
// Opens the journal at `path` with `flags` (mode 0600 when they create it)
// and reads its size; nullopt when `missing_ok` and there is no such file.
std::expected<std::optional<OpenedJournal>, MemoryError> open_journal(const std::filesystem::path& path,
                                                                      int flags, bool missing_ok);

// Appends one line to "<dir>/journal.jsonl" with one write call and syncs
// it. A short write is undone, so the file never keeps a partial line from a
// failure the process survives.
std::expected<void, MemoryError> append_journal(const std::filesystem::path& dir,
                                                const JournalRecord& record);

// The store's own appender: keeps the journal open, writes each line with
// one write call and makes lines durable in groups, so that writers that
// commit at the same time share one fdatasync. The line written is the
// commit point; a writer acknowledges only after sync() has returned.
class JournalAppender {
public:
    explicit JournalAppender(std::filesystem::path dir) : dir_(std::move(dir)) {}
    ~JournalAppender();
    JournalAppender(const JournalAppender&) = delete;
    JournalAppender& operator=(const JournalAppender&) = delete;

    // Appends the record's line (a short write is undone) and returns its
    // ticket for sync(). Callers serialise their calls.
    std::expected<uint64_t, MemoryError> write(const JournalRecord& record);
    // Returns once every line up to `ticket` is on disk: the first waiter
    // syncs for all lines written so far, the others wait for it.
    std::expected<void, MemoryError> sync(uint64_t ticket);

private:
    std::expected<void, MemoryError> ensure_open();

    std::filesystem::path dir_;
    std::mutex mutex_;
    std::condition_variable synced_cv_;
    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    uint64_t written_ = 0; // tickets handed out
    uint64_t synced_ = 0;  // tickets known durable
    bool syncing_ = false;
    std::optional<MemoryError> sync_error_;
    uint64_t failed_upto_ = 0; // tickets the failed sync was to cover
};

// The records of "<dir>/journal.jsonl", oldest first, filtered by scope word
// and target id when given; with 0 < limit < count only the newest `limit`.
std::expected<std::vector<JournalRecord>, MemoryError>
read_journal_file(const std::filesystem::path& dir, const std::optional<std::string>& scope,
                  const std::optional<std::string>& target_id, uint64_t limit);

// The records of one scope and target in "<dir>/journal.jsonl" whose
// revAfter exceeds `after_rev`, oldest first, at most the newest `limit` of
// them (all for 0). Reads from the end of the file and stops at the first
// record of that scope at or below `after_rev`: the store appends a scope's
// records in revision order, so nothing before it can qualify, and a reader
// that only wants what changed since a known revision never parses the
// older history.
std::expected<std::vector<JournalRecord>, MemoryError> read_journal_after(const std::filesystem::path& dir,
                                                                          std::string_view scope,
                                                                          std::string_view target_id,
                                                                          uint64_t after_rev, uint64_t limit);

// Cuts an unfinished last line (bytes after the final line feed that do not
// read as a record) off the journal; a last record that only lacks its line
// feed gets one. Returns the number of bytes removed, 0 when nothing was cut
// or the file is missing.
std::expected<uint64_t, MemoryError> cut_torn_journal_tail(const std::filesystem::path& dir);

} // namespace mirel_server::memory
