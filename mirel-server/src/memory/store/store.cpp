#include "memory/store/store.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "memory/store/store_files.h"
#include "system/fs_atomic.h"
#include "text/text_util.h"

namespace mirel_server::memory {

namespace {

std::atomic<CommitProbe> g_commit_probe{nullptr};

uint64_t unix_nanos_now() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ns > 0 ? static_cast<uint64_t>(ns) : 0;
}

std::string hex(uint64_t v) {
    static const char* digits = "0123456789abcdef";
    if (v == 0) {
        return "0";
    }
    std::string out;
    while (v > 0) {
        out.insert(out.begin(), digits[v & 0xf]);
        v >>= 4;
    }
    return out;
}

// One line per entry: the grammar has no way to carry a line break, so
// breaks inside a text become single spaces.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += c == '\n' ? ' ' : c;
    }
    return out;
}

} // namespace

void set_commit_probe(CommitProbe p) {
    g_commit_probe.store(p, std::memory_order_relaxed);
}

void probe_commit_step(CommitStep step, const PendingTxn& txn) {
    if (CommitProbe p = g_commit_probe.load(std::memory_order_relaxed)) {
        p(step, txn);
    }
}

std::string clock_text(int64_t unix_seconds) {
    int64_t secs = (unix_seconds > 0 ? unix_seconds : 0) + 28800;
    int64_t days = secs / 86400;
    int64_t sod = secs % 86400;
    int hour = static_cast<int>(sod / 3600);
    int minute = static_cast<int>((sod % 3600) / 60);
    int second = static_cast<int>(sod % 60);
    // Civil date from a day count (eras of 400 years, months from March).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) {
        ++y;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02d:%02d:%02d+08:00", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), hour, minute, second);
    return buf;
}

std::string system_clock() {
    auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return clock_text(s);
}

std::string make_id(std::string_view prefix, uint64_t unix_nanos, uint64_t counter) {
    std::string id(prefix);
    id += hex(unix_nanos);
    id += hex(counter);
    return id;
}

MemoryEngine::MemoryEngine(std::filesystem::path root, std::shared_ptr<logutil::LogSink> log,
                           std::shared_ptr<const AccessPolicy> policy, std::unique_ptr<MemoryIndex> index)
    : root_(std::move(root)), policy_(std::move(policy)), log_(std::move(log)), clock_(system_clock),
      journal_(root_), index_(std::move(index)) {
    if (!log_) {
        log_ = std::make_shared<logutil::NullLogSink>();
    }
    if (!policy_) {
        policy_ = StaticPolicy::open();
    }
}

void MemoryEngine::log(std::string_view level, std::string_view event, const std::string& extra) const {
    log_->emit(level, "memory", event, extra);
}

std::string MemoryEngine::next_id(std::string_view prefix) {
    uint64_t n = counter_.fetch_add(1, std::memory_order_relaxed);
    return make_id(prefix, unix_nanos_now(), n);
}

std::shared_ptr<MemoryEngine::ScopeSlot> MemoryEngine::scope_slot(const ScopeKey& key) {
    std::lock_guard<std::mutex> guard(scope_locks_mutex_);
    auto& slot = scope_locks_[key.lock_key()];
    if (!slot) {
        slot = std::make_shared<ScopeSlot>();
        slot->key = key;
    }
    return slot;
}

std::shared_ptr<std::mutex> MemoryEngine::scope_lock(const ScopeKey& key) {
    auto slot = scope_slot(key);
    return std::shared_ptr<std::mutex>(slot, &slot->mutex);
}

void MemoryEngine::log_denied(std::string_view op, const ScopeKey& key) const {
    log("WARN", "memory.denied",
        "op=" + logutil::clip(op) + " scope=" + scope_word(key.scope) + " targetId=" + key.target_id +
            " code=" + code_text(ErrorCode::PermissionDenied));
}

std::expected<MemoryEngine::HeldScope, MemoryError>
MemoryEngine::enter_scope(const ScopeKey& key, Access access, std::string_view op, std::string_view actor,
                          const std::optional<std::string>& caller_bot_id) {
    const bool allowed = access == Access::Read ? policy_->can_read(caller_bot_id, actor, key)
                                                : policy_->can_write(caller_bot_id, actor, key);
    if (!allowed) {
        log_denied(op, key);
        return std::unexpected(MemoryError::permission_denied());
    }
    HeldScope held;
    auto slot = scope_slot(key);
    held.mutex = std::shared_ptr<std::mutex>(slot, &slot->mutex);
    held.lock = std::unique_lock<std::mutex>(*held.mutex);
    auto rev = scope_rev_locked(*slot);
    if (!rev) {
        return std::unexpected(rev.error());
    }
    held.rev = *rev;
    return held;
}

std::expected<uint64_t, MemoryError> MemoryEngine::read_meta(const ScopeKey& key) const {
    {
        std::lock_guard<std::mutex> guard(scope_locks_mutex_);
        auto it = scope_locks_.find(key.lock_key());
        if (it != scope_locks_.end()) {
            const int64_t ahead = it->second->rev_ahead.load(std::memory_order_acquire);
            if (ahead >= 0) {
                return static_cast<uint64_t>(ahead);
            }
        }
    }
    auto text = files::read_if_present(files::meta_path(root_, key));
    if (!text) {
        return std::unexpected(text.error());
    }
    if (!*text) {
        return 0;
    }
    return parse_meta(**text).value_or(0);
}

std::expected<WriteResult, MemoryError> MemoryEngine::write(const WriteRequest& request) {
    const ScopeKey& key = request.key;
    log("INFO", "memory.write_requested",
        "op=" + logutil::clip(request.entry_op) + " scope=" + scope_word(key.scope) +
            " targetId=" + key.target_id + " expectedRev=" + std::to_string(request.expected_rev));
    if (!policy_->can_write(request.caller_bot_id, request.actor, key)) {
        log_denied(request.entry_op, key);
        return std::unexpected(MemoryError::permission_denied());
    }
    if (request.entry_op != "add" && request.entry_op != "update" && request.entry_op != "delete") {
        return std::unexpected(MemoryError::invalid_params("entryOp=" + request.entry_op));
    }
    if (!is_known_source(request.source)) {
        return std::unexpected(MemoryError::invalid_params("source=" + request.source));
    }
    if (request.text && request.entry_op != "delete") {
        if (auto bounded = check_entry_text(*request.text); !bounded) {
            return std::unexpected(bounded.error());
        }
    }
    auto mutex = scope_lock(key);
    std::lock_guard<std::mutex> held(*mutex);
    return write_locked(request);
}

std::expected<WriteResult, MemoryError>
MemoryEngine::bot_tool_write(std::string_view bot_id, std::string_view op,
                             const std::optional<std::string>& entry_id,
                             const std::optional<std::string>& text) {
    auto id = validate_target_id(bot_id);
    if (!id) {
        return std::unexpected(id.error());
    }
    if (text) {
        if (auto bounded = check_entry_text(*text); !bounded) {
            return std::unexpected(bounded.error());
        }
    }
    ScopeKey key{MemoryScope::bot, *id};
    auto slot = scope_slot(key);
    std::lock_guard<std::mutex> held(slot->mutex);
    if (!policy_->can_write(*id, "bot", key)) {
        return std::unexpected(MemoryError::permission_denied());
    }
    auto current = scope_rev_locked(*slot);
    if (!current) {
        return std::unexpected(current.error());
    }
    return write_locked({.key = key,
                         .entry_op = std::string(op),
                         .entry_id = entry_id,
                         .text = text,
                         .source = "bot",
                         .expected_rev = *current,
                         .actor = "bot"});
}

std::expected<WriteResult, MemoryError> MemoryEngine::bot_remember(std::string_view bot_id,
                                                                   std::string_view text) {
    return bot_tool_write(bot_id, "add", std::nullopt, std::string(text));
}

std::expected<WriteResult, MemoryError> MemoryEngine::bot_forget(std::string_view bot_id,
                                                                 std::string_view entry_id) {
    return bot_tool_write(bot_id, "delete", std::string(entry_id), std::nullopt);
}

std::expected<WriteResult, MemoryError> MemoryEngine::write_locked(const WriteRequest& request) {
    const ScopeKey& key = request.key;
    const std::optional<std::string>& topic = request.topic;
    const std::string& entry_op = request.entry_op;
    const std::optional<std::string>& entry_id = request.entry_id;
    const std::optional<std::string>& text = request.text;
    const std::string& source = request.source;
    const uint64_t expected_rev = request.expected_rev;
    const std::string& actor = request.actor;
    auto slot = scope_slot(key);
    auto current = scope_rev_locked(*slot);
    if (!current) {
        return std::unexpected(current.error());
    }
    if (*current != expected_rev) {
        log("ERROR", "memory.write_failed",
            std::string("code=") + code_text(ErrorCode::ConflictRev) +
                " expectedRev=" + std::to_string(expected_rev) + " currentRev=" + std::to_string(*current) +
                " scope=" + scope_word(key.scope) + " targetId=" + key.target_id);
        return std::unexpected(MemoryError::rev_conflict(expected_rev, *current));
    }
    auto doc = doc_locked(*slot, topic);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    const std::vector<Line>& lines = (*doc)->lines;

    // The text an entry will hold; empty when none was given.
    auto entry_text = [&]() -> std::expected<std::string, MemoryError> {
        std::string t = text ? one_line(text::trim(*text)) : std::string();
        t = std::string(text::trim(t));
        if (t.empty()) {
            return std::unexpected(MemoryError::invalid_params("text required"));
        }
        // A line whose first visible character is "#" is never read back as
        // an entry, so such a text would vanish at the next read.
        if (t.front() == '#') {
            return std::unexpected(MemoryError::invalid_params("text must not start with #"));
        }
        return t;
    };
    // The position of the first entry line with the id.
    auto find_entry = [&](const std::string& id) -> std::optional<size_t> {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == Line::Kind::Entry && lines[i].entry.id == id) {
                return i;
            }
        }
        return std::nullopt;
    };

    // The change is worked out on the side and made on the lines only once
    // its journal line is written.
    std::optional<std::string> before, after;
    std::string the_id;
    std::string index_op = "upsert";
    std::function<void(std::vector<Line>&)> change;
    if (entry_op == "add") {
        auto t = entry_text();
        if (!t) {
            return std::unexpected(t.error());
        }
        MemoryEntry entry{next_id("mem_"), source, clock_(), std::move(*t)};
        the_id = entry.id;
        after = entry.to_line();
        change = [entry = std::move(entry)](std::vector<Line>& l) { l.push_back(Line::of_entry(entry)); };
    } else {
        if (!entry_id || entry_id->empty()) {
            return std::unexpected(MemoryError::invalid_params("entryId required"));
        }
        the_id = *entry_id;
        if (entry_op == "update") {
            auto t = entry_text();
            if (!t) {
                return std::unexpected(t.error());
            }
            auto at = find_entry(*entry_id);
            if (!at) {
                return std::unexpected(MemoryError::not_found("entry_not_found"));
            }
            MemoryEntry changed = lines[*at].entry;
            before = changed.to_line();
            changed.text = std::move(*t);
            changed.source = source;
            after = changed.to_line();
            change = [at = *at, changed = std::move(changed)](std::vector<Line>& l) {
                l[at].entry = changed;
            };
        } else {
            auto at = find_entry(*entry_id);
            if (!at) {
                return std::unexpected(MemoryError::not_found("entry_not_found"));
            }
            before = lines[*at].entry.to_line();
            change = [at = *at](std::vector<Line>& l) { l.erase(l.begin() + static_cast<ptrdiff_t>(at)); };
            index_op = "remove";
        }
    }

    JournalRecord record{next_id("j_"),   std::nullopt, clock_(), scope_word(key.scope),
                         key.target_id,   actor,        entry_op, the_id,
                         topic,           before,       after,    expected_rev,
                         expected_rev + 1};
    auto committed = commit_change_locked(*slot, **doc, std::move(record), index_op, change);
    if (!committed) {
        return std::unexpected(committed.error());
    }
    WriteResult result = std::move(*committed);
    log("INFO", "memory.write_ok",
        "op=" + entry_op + " scope=" + scope_word(key.scope) + " targetId=" + key.target_id + " entryId=" +
            result.entry_id + " journalId=" + result.journal_id + " rev=" + std::to_string(result.rev));
    return result;
}

std::expected<void, MemoryError> MemoryEngine::scope_writable(const ScopeKey& key) const {
    // The scope's folder, or the nearest folder above it that exists (the
    // writer makes the rest), must take new files.
    std::filesystem::path dir = root_ / key.dir_rel();
    std::string shown = key.dir_rel();
    struct stat st {};
    while (::stat(dir.c_str(), &st) != 0 && errno == ENOENT && dir != root_ && dir.has_parent_path()) {
        dir = dir.parent_path();
        const auto slash = shown.rfind('/');
        shown = slash == std::string::npos ? std::string("the memory folder") : shown.substr(0, slash);
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        return std::unexpected(MemoryError::io("cannot write in " + shown + ": " + std::strerror(errno)));
    }
    return {};
}

std::expected<PendingTxn, MemoryError> MemoryEngine::make_txn(const ScopeKey& key,
                                                              const std::optional<std::string>& topic,
                                                              JournalRecord journal, std::string new_body,
                                                              std::string index_op) {
    auto paths = files::scope_paths(key, topic);
    if (!paths) {
        return std::unexpected(paths.error());
    }
    PendingTxn txn;
    txn.op = "write";
    txn.scope = scope_word(key.scope);
    txn.target_id = key.target_id;
    txn.topic = topic;
    txn.expected_rev = journal.rev_before;
    txn.tmp_path = paths->final_path + ".tmp";
    txn.final_path = paths->final_path;
    txn.meta_tmp_path = paths->meta_final_path + ".tmp";
    txn.meta_final_path = paths->meta_final_path;
    txn.new_body = std::move(new_body);
    txn.new_rev = journal.rev_after;
    txn.journal = std::move(journal);
    txn.started_at = clock_();
    txn.index_op = std::move(index_op);
    return txn;
}

// The journal line is the commit point: once it is on disk the write is
// acknowledged. The document and revision file follow later, from the
// store's writer; a process killed before then leaves a line whose
// document the next open brings up to date (replay_journal).
std::expected<void, MemoryError> MemoryEngine::commit_pending(const PendingTxn& txn, bool& written) {
    written = false;
    if (auto line = journal_line(txn.journal); !line) {
        return std::unexpected(line.error());
    }
    probe_commit_step(CommitStep::Prepared, txn);
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> commit(commit_mutex_);
        auto appended = [&]() -> std::expected<uint64_t, MemoryError> {
            if (journal_tail_suspect_) {
                auto cut = cut_torn_journal_tail(root_);
                if (!cut) {
                    return std::unexpected(cut.error());
                }
                if (*cut > 0) {
                    log("WARN", "memory.recovered", "reason=journal_tail_cut bytes=" + std::to_string(*cut));
                }
                journal_tail_suspect_ = false;
            }
            auto line = journal_.write(txn.journal);
            if (!line && line.error().kind() == MemoryError::Kind::Io) {
                journal_tail_suspect_ = true;
            }
            return line;
        }();
        if (!appended) {
            return std::unexpected(appended.error());
        }
        ticket = *appended;
    }
    written = true;
    probe_commit_step(CommitStep::JournalWritten, txn);
    // Without the commit mutex, so that commits of other scopes append
    // their lines while this one waits for the disk and one sync serves
    // them all.
    auto synced = journal_.sync(ticket);
    if (synced) {
        probe_commit_step(CommitStep::JournalSynced, txn);
    }
    // The line is in the journal whether or not its sync succeeded, so the
    // index and the documents follow it either way. The index takes the
    // change with others, in one transaction, from the store's writer or
    // before the next search, whichever comes first.
    {
        IndexChange queued{txn, std::nullopt};
        queued.txn.new_body.clear(); // the index needs the entry line only
        std::lock_guard<std::mutex> queue(index_queue_mutex_);
        index_queue_.push_back(std::move(queued));
    }
    probe_commit_step(CommitStep::IndexQueued, txn);
    return synced;
}

std::expected<void, MemoryError> MemoryEngine::apply_index(const PendingTxn& txn,
                                                           const MemoryIndex::DocChange* change) {
    {
        IndexChange queued{txn, change ? std::optional<MemoryIndex::DocChange>(*change) : std::nullopt};
        queued.txn.new_body.clear(); // the index needs the entry line only
        std::lock_guard<std::mutex> queue(index_queue_mutex_);
        index_queue_.push_back(std::move(queued));
    }
    // Writers that commit together queue their changes while one of them
    // holds the index; the next to take it applies them all in one
    // transaction, and the others find their change already done.
    std::lock_guard<std::mutex> guard(index_mutex_);
    return catch_up_index_locked();
}

std::expected<void, MemoryError> MemoryEngine::catch_up_index_locked() {
    {
        std::lock_guard<std::mutex> queue(index_queue_mutex_);
        for (auto& queued : index_queue_) {
            index_behind_.push_back(std::move(queued));
        }
        index_queue_.clear();
    }
    // Before the open has opened the index (recovery), the changes wait for it.
    if (index_behind_.empty() || !index_) {
        return {};
    }
    auto applied = index_->batch([&]() -> std::expected<void, MemoryError> {
        for (const IndexChange& c : index_behind_) {
            auto one = apply_index_locked(c.txn, c.change ? &*c.change : nullptr);
            // A record that can never be applied is passed over.
            if (!one && one.error().kind() == MemoryError::Kind::Io) {
                return one;
            }
        }
        return {};
    });
    if (applied) {
        index_behind_.clear();
    }
    return applied;
}

std::expected<void, MemoryError> MemoryEngine::apply_index_locked(const PendingTxn& txn,
                                                                  const MemoryIndex::DocChange* change) {
    auto scope = parse_scope(txn.scope);
    if (!scope) {
        return std::unexpected(scope.error());
    }
    auto key = ScopeKey::make(*scope, txn.target_id);
    if (!key) {
        return std::unexpected(key.error());
    }
    if (txn.index_op == "remove") {
        return index_->remove(txn.journal.entry_id, change);
    }
    std::optional<MemoryEntry> entry;
    if (txn.journal.after) {
        if (auto parsed = parse_entry_line(*txn.journal.after)) {
            entry = std::move(*parsed);
        }
    }
    if (!entry) {
        // Nothing to index; the document changed all the same.
        return change ? index_->remove("", change) : std::expected<void, MemoryError>{};
    }
    return index_->upsert(*key, txn.topic, *entry, txn.topic ? *txn.topic : std::string("MEMORY"), change);
}

std::expected<std::vector<SearchHit>, MemoryError> MemoryEngine::index_rows() {
    std::lock_guard<std::mutex> guard(index_mutex_);
    if (auto usable = usable_index_locked(); !usable) {
        return std::unexpected(usable.error());
    }
    if (auto behind = catch_up_index_locked(); !behind) {
        return std::unexpected(behind.error());
    }
    return index_->all_rows();
}

} // namespace mirel_server::memory
