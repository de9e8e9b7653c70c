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

void probe(CommitStep step, const PendingTxn& txn) {
    if (CommitProbe p = g_commit_probe.load(std::memory_order_relaxed)) {
        p(step, txn);
    }
}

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

std::shared_ptr<std::mutex> MemoryEngine::scope_lock(const ScopeKey& key) {
    std::lock_guard<std::mutex> guard(scope_locks_mutex_);
    auto& slot = scope_locks_[key.lock_key()];
    if (!slot) {
        slot = std::make_shared<std::mutex>();
    }
    return slot;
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
    held.mutex = scope_lock(key);
    held.lock = std::unique_lock<std::mutex>(*held.mutex);
    if (auto caught = catch_up_scope_locked(key); !caught) {
        return std::unexpected(caught.error());
    }
    auto rev = read_meta(key);
    if (!rev) {
        return std::unexpected(rev.error());
    }
    held.rev = *rev;
    return held;
}

std::expected<uint64_t, MemoryError> MemoryEngine::read_meta(const ScopeKey& key) const {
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
    ScopeKey key{MemoryScope::bot, *id};
    auto mutex = scope_lock(key);
    std::lock_guard<std::mutex> held(*mutex);
    if (!policy_->can_write(*id, "bot", key)) {
        return std::unexpected(MemoryError::permission_denied());
    }
    if (auto caught = catch_up_scope_locked(key); !caught) {
        return std::unexpected(caught.error());
    }
    auto current = read_meta(key);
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
    if (auto caught = catch_up_scope_locked(key); !caught) {
        return std::unexpected(caught.error());
    }
    auto current = read_meta(key);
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
    auto doc = files::load_document(root_, key, topic);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    auto& lines = doc->lines;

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
    auto find_entry = [&](const std::string& id) {
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            if (it->kind == Line::Kind::Entry && it->entry.id == id) {
                return it;
            }
        }
        return lines.end();
    };

    std::optional<std::string> before, after;
    std::string the_id;
    std::string index_op = "upsert";
    if (entry_op == "add") {
        auto t = entry_text();
        if (!t) {
            return std::unexpected(t.error());
        }
        MemoryEntry entry{next_id("mem_"), source, clock_(), std::move(*t)};
        the_id = entry.id;
        after = entry.to_line();
        lines.push_back(Line::of_entry(std::move(entry)));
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
            auto it = find_entry(*entry_id);
            if (it == lines.end()) {
                return std::unexpected(MemoryError::not_found("entry_not_found"));
            }
            before = it->entry.to_line();
            it->entry.text = std::move(*t);
            it->entry.source = source;
            after = it->entry.to_line();
        } else {
            auto it = find_entry(*entry_id);
            if (it == lines.end()) {
                return std::unexpected(MemoryError::not_found("entry_not_found"));
            }
            before = it->entry.to_line();
            lines.erase(it);
            index_op = "remove";
        }
    }

    JournalRecord record{next_id("j_"),   std::nullopt, clock_(), scope_word(key.scope),
                         key.target_id,   actor,        entry_op, the_id,
                         topic,           before,       after,    expected_rev,
                         expected_rev + 1};
    auto txn = make_txn(key, topic, std::move(record), render_document(lines), index_op);
    if (!txn) {
        return std::unexpected(txn.error());
    }
    if (auto done = commit_pending(key, *txn); !done) {
        return std::unexpected(done.error());
    }
    WriteResult result{the_id, txn->journal.id, txn->new_rev};
    log("INFO", "memory.write_ok",
        "op=" + entry_op + " scope=" + scope_word(key.scope) + " targetId=" + key.target_id + " entryId=" +
            result.entry_id + " journalId=" + result.journal_id + " rev=" + std::to_string(result.rev));
    return result;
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

// The journal line is the commit point. Before it, the new document and
// revision file are staged as temporary files, so that a failure to write
// them commits nothing; after its sync they are renamed into place. A
// process killed anywhere leaves either no line (the temporary files are
// swept at the next open) or a line whose document the next open brings up
// to date (replay_journal).
std::expected<void, MemoryError> MemoryEngine::commit_pending(const ScopeKey& key, const PendingTxn& txn) {
    const auto doc_path = root_ / txn.final_path;
    const auto meta_file = root_ / txn.meta_final_path;
    if (auto line = journal_line(txn.journal); !line) {
        return std::unexpected(line.error());
    }
    const DocStamp doc_before = stamp_of(doc_path);
    if (auto w = files::stage_file(doc_path, txn.new_body); !w) {
        return w;
    }
    if (auto w = files::stage_file(meta_file, render_meta(txn.new_rev)); !w) {
        files::drop_staged(doc_path);
        return w;
    }
    probe(CommitStep::Staged, txn);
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
            files::drop_staged(doc_path);
            files::drop_staged(meta_file);
            return std::unexpected(appended.error());
        }
        ticket = *appended;
    }
    probe(CommitStep::JournalWritten, txn);
    // Without the commit mutex, so that commits of other scopes append
    // their lines while this one waits for the disk and one sync serves
    // them all.
    auto synced = journal_.sync(ticket);
    if (synced) {
        probe(CommitStep::JournalSynced, txn);
    }
    // The line is in the journal whether or not its sync succeeded, so the
    // files follow it either way.
    bool in_place = false;
    // The version an add replaces holds no text the new one lacks, nor does
    // any revision file: their spares are emptied off the writer's path. A
    // version that held a changed or removed text is emptied now, so that
    // what was forgotten does not stay on disk.
    const files::Trim doc_trim = txn.journal.op == "add" ? files::Trim::Later : files::Trim::Now;
    if (auto w = files::publish_file(doc_path, doc_trim); w) {
        probe(CommitStep::DocumentWritten, txn);
        if (auto m = files::publish_file(meta_file, files::Trim::Later); m) {
            probe(CommitStep::MetaWritten, txn);
            in_place = true;
        }
    }
    if (!in_place) {
        // Committed all the same: the scope is brought up to its journal
        // before anything else reads or writes it, and by the next open.
        files::drop_staged(doc_path);
        files::drop_staged(meta_file);
        {
            std::lock_guard<std::mutex> behind(behind_mutex_);
            scopes_behind_.insert(key.lock_key());
        }
        log("WARN", "memory.write_failed",
            "reason=document_deferred scope=" + txn.scope + " targetId=" + txn.target_id +
                " journalId=" + txn.journal.id);
    }
    const MemoryIndex::DocChange change{txn.final_path,
                                        in_place ? std::optional<DocStamp>(doc_before) : std::nullopt,
                                        stamp_of(doc_path), txn.new_rev};
    if (auto w = apply_index(txn, &change); !w) {
        // The write stands. The index keeps the change among those it is
        // behind on and takes it before the next search or change, and the
        // dropped document stamps make the next open rebuild.
        log("WARN", "memory.write_failed",
            "reason=index_deferred scope=" + txn.scope + " targetId=" + txn.target_id +
                " journalId=" + txn.journal.id);
        return synced;
    }
    probe(CommitStep::IndexApplied, txn);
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
    if (index_behind_.empty()) {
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
    if (auto behind = catch_up_index_locked(); !behind) {
        return std::unexpected(behind.error());
    }
    return index_->all_rows();
}

} // namespace mirel_server::memory
