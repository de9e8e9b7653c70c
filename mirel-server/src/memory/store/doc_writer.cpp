// The store's picture of its documents and the writer that brings the files
// up to it. A commit changes a document's lines here and queues the scope;
// the writer rewrites a queued scope's documents and revision file once the
// store has been idle for a moment, or a second after the scope fell
// behind, so that many writes of a scope cost one rewrite. The checkpoint
// moves up only past records whose files are on disk.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "memory/store/store.h"
#include "memory/store/store_files.h"
#include "system/fs_atomic.h"
#include "text/json_read.h"

namespace mirel_server::memory {

namespace {

// The writer starts once no commit came for this long...
constexpr auto kIdle = std::chrono::milliseconds(10);
// ...or once a scope has been behind for this long, whichever comes first.
constexpr auto kBound = std::chrono::milliseconds(1000);
// While running, the checkpoint moves up once the journal has grown this
// much past it (and at every flush()).
constexpr uint64_t kCheckpointEvery = 1 << 20;

std::atomic<bool> g_writer_held{false};

} // namespace

void hold_document_writer(bool hold) {
    g_writer_held.store(hold);
}

MemoryEngine::~MemoryEngine() {
    {
        std::lock_guard<std::mutex> lock(flush_mutex_);
        stopping_ = true;
    }
    flush_cv_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
    if (opened_) {
        (void)write_behind(true);
    }
    if (root_lock_fd_ >= 0) {
        ::close(root_lock_fd_);
    }
}

std::expected<void, MemoryError> MemoryEngine::flush(bool durable) {
    if (!opened_) {
        return {};
    }
    return write_behind(durable);
}

void MemoryEngine::start_writer() {
    opened_ = true;
    try {
        writer_ = std::thread([this] { writer_loop(); });
    } catch (const std::system_error&) {
        // No thread to be had: every commit's files are then written by the
        // next flush(), the engine's end, or the next open's replay.
    }
}

std::expected<uint64_t, MemoryError> MemoryEngine::scope_rev_locked(ScopeSlot& slot) {
    if (slot.rev_known && slot.meta_behind) {
        return slot.rev;
    }
    const DocStamp now = stamp_of(files::meta_path(root_, slot.key));
    if (slot.rev_known && now == slot.meta_disk) {
        return slot.rev;
    }
    auto rev = read_meta(slot.key);
    if (!rev) {
        return std::unexpected(rev.error());
    }
    slot.rev = *rev;
    slot.meta_disk = now;
    slot.rev_known = true;
    return slot.rev;
}

std::expected<MemoryEngine::DocState*, MemoryError>
MemoryEngine::doc_locked(ScopeSlot& slot, const std::optional<std::string>& topic) {
    auto path = files::md_path(root_, slot.key, topic);
    if (!path) {
        return std::unexpected(path.error());
    }
    // Stat-ed before it is read: a change in between is seen next time.
    const DocStamp now = stamp_of(*path);
    auto it = slot.docs.find(topic);
    if (it != slot.docs.end() && it->second.disk == now) {
        return &it->second;
    }
    auto parsed = files::load_document(root_, slot.key, topic);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    DocState fresh{std::move(parsed->lines), now, {}};
    if (it != slot.docs.end() && !it->second.unwritten.empty()) {
        for (const JournalRecord& r : it->second.unwritten) {
            redo_record(fresh.lines, r);
        }
        fresh.unwritten = std::move(it->second.unwritten);
        log("WARN", "memory.recovered",
            "reason=outside_edit scope=" + std::string(scope_word(slot.key.scope)) +
                " targetId=" + slot.key.target_id + " path=" + path->string() +
                " redone=" + std::to_string(fresh.unwritten.size()));
    }
    auto& placed = slot.docs[topic];
    placed = std::move(fresh);
    return &placed;
}

std::expected<WriteResult, MemoryError>
MemoryEngine::commit_change_locked(ScopeSlot& slot, DocState& doc, JournalRecord record, std::string index_op,
                                   const std::function<void(std::vector<Line>&)>& change) {
    // A change is acknowledged by its journal line, but it is only kept if
    // the scope's own files can take it: a scope the writer cannot write,
    // or whose folder refuses new files, takes no more changes.
    // One that failed for want of room takes changes again once there is
    // room for them (the writer then writes them with the ones before).
    if (slot.write_error && slot.write_error->message().find(std::strerror(ENOSPC)) == std::string::npos) {
        return std::unexpected(
            MemoryError::io("the scope's files cannot be written: " + slot.write_error->message()));
    }
    if (auto writable = scope_writable(slot.key); !writable) {
        return std::unexpected(writable.error());
    }
    if (auto room = room_for(doc, record); !room) {
        return std::unexpected(room.error());
    }
    const std::optional<std::string> topic = record.topic;
    auto txn = make_txn(slot.key, topic, std::move(record), std::string(), std::move(index_op));
    if (!txn) {
        return std::unexpected(txn.error());
    }
    bool written = false;
    auto done = commit_pending(*txn, written);
    if (written) {
        // The line is in the journal: the change stands.
        change(doc.lines);
        doc.unwritten.push_back(txn->journal);
        slot.rev = txn->new_rev;
        slot.rev_known = true;
        slot.meta_behind = true;
        slot.rev_ahead.store(static_cast<int64_t>(txn->new_rev), std::memory_order_release);
        auto shared = scope_slot(slot.key);
        {
            std::lock_guard<std::mutex> lock(flush_mutex_);
            const auto now = std::chrono::steady_clock::now();
            if (behind_.empty()) {
                behind_since_ = now;
            }
            behind_.emplace(slot.key.lock_key(), std::move(shared));
            last_commit_ = now;
        }
        flush_cv_.notify_one();
    }
    if (!done) {
        return std::unexpected(done.error());
    }
    return WriteResult{txn->journal.entry_id, txn->journal.id, txn->new_rev};
}

std::expected<void, MemoryError> MemoryEngine::room_for(const DocState& doc,
                                                        const JournalRecord& record) const {
    // What the write needs on disk: its journal line, the document as the
    // writer stages it beside the one in place (which stays until the
    // rename), twice over for a rewrite of it that may be under way, the
    // revision file's staged copy and the checkpoint's, each at least a
    // block, and room for the index's log and the file system's own.
    struct statvfs fs {};
    if (root_lock_fd_ < 0 || ::fstatvfs(root_lock_fd_, &fs) != 0) {
        return {}; // nothing to go by: the writes' own errors tell
    }
    const uint64_t block = fs.f_frsize > 0 ? fs.f_frsize : 4096;
    auto blocks = [&](uint64_t bytes) { return (bytes + block - 1) / block * block; };
    auto size_of = [](const std::optional<std::string>& line) { return line ? line->size() + 1 : 0; };
    uint64_t document = doc.disk.exists ? static_cast<uint64_t>(doc.disk.size) : 16;
    for (const JournalRecord& r : doc.unwritten) {
        document += size_of(r.after);
    }
    document += size_of(record.after);
    const uint64_t line = 512 + size_of(record.before) + size_of(record.after);
    const uint64_t needed = blocks(line) + 2 * blocks(document) + 2 * block + 16 * block;
    const uint64_t free_bytes = static_cast<uint64_t>(fs.f_bavail) * block;
    const bool no_inodes = fs.f_files > 0 && fs.f_favail < 4;
    if (free_bytes < needed || no_inodes) {
        return std::unexpected(MemoryError::io("not enough room in the memory folder to store the write: " +
                                               std::string(std::strerror(ENOSPC))));
    }
    return {};
}

void MemoryEngine::writer_loop() {
    std::unique_lock<std::mutex> lock(flush_mutex_);
    auto retry_at = std::chrono::steady_clock::time_point{};
    // A checkpoint owed since the open is tried again this often, doubling
    // up to a minute, while no scope is behind.
    auto owed_wait = kBound;
    auto owed_at = std::chrono::steady_clock::now() + owed_wait;
    while (!stopping_) {
        const bool owed = checkpoint_owed_.load();
        if (behind_.empty() && !owed) {
            flush_cv_.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto due = behind_.empty()
                             ? owed_at
                             : std::max(std::min(last_commit_ + kIdle, behind_since_ + kBound), retry_at);
        if (now < due || g_writer_held.load()) {
            flush_cv_.wait_until(lock, std::max(due, now + kIdle));
            continue;
        }
        lock.unlock();
        const bool checkpoint = owed || journal_bytes() >= checkpoint_bytes_.load() + kCheckpointEvery;
        auto written = write_behind(checkpoint);
        lock.lock();
        // A scope that could not be written is tried again a bound later.
        retry_at =
            written ? std::chrono::steady_clock::time_point{} : std::chrono::steady_clock::now() + kBound;
        if (owed && !written) {
            owed_wait = std::min<std::chrono::milliseconds>(owed_wait * 2, std::chrono::minutes(1));
            owed_at = std::chrono::steady_clock::now() + owed_wait;
        }
    }
}

std::expected<void, MemoryError> MemoryEngine::write_behind(bool everything) {
    std::lock_guard<std::mutex> writing(writing_mutex_);
    uint64_t mark = 0;
    if (everything) {
        {
            std::lock_guard<std::mutex> commit(commit_mutex_);
            mark = journal_bytes();
        }
        // Every commit whose line lies before the mark has made its change
        // and queued its scope once its scope's mutex is free.
        std::vector<std::shared_ptr<ScopeSlot>> slots;
        {
            std::lock_guard<std::mutex> guard(scope_locks_mutex_);
            for (const auto& [name, slot] : scope_locks_) {
                slots.push_back(slot);
            }
        }
        for (const auto& slot : slots) {
            std::lock_guard<std::mutex> barrier(slot->mutex);
        }
    }
    std::map<std::string, std::shared_ptr<ScopeSlot>> todo;
    {
        std::lock_guard<std::mutex> lock(flush_mutex_);
        todo.swap(behind_);
    }
    std::vector<MemoryIndex::DocChange> changes;
    std::optional<MemoryError> failure;
    bool skipped = false;
    // Every queued scope's files are staged first and synced together (the
    // file system then makes them durable in a few commits rather than one
    // each), then each scope's are renamed into place, and the folders
    // synced together again.
    struct Round {
        std::shared_ptr<ScopeSlot> slot;
        std::vector<WriteJob> jobs;
        std::expected<void, MemoryError> result;
    };
    std::vector<Round> rounds;
    for (auto& [name, slot] : todo) {
        Round round{slot, {}, {}};
        round.result = stage_scope(*slot, round.jobs);
        rounds.push_back(std::move(round));
    }
    auto sync_all = [](const std::vector<std::filesystem::path>& paths, bool directories) {
        std::vector<int> errors(paths.size(), 0);
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i; (i = next.fetch_add(1)) < paths.size();) {
                int fd = ::open(paths[i].c_str(),
                                O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (directories ? O_DIRECTORY : 0));
                if (fd < 0 || !sync_fd(fd, directories)) {
                    errors[i] = errno != 0 ? errno : EIO;
                }
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        };
        std::vector<std::thread> helpers;
        const size_t wanted = std::min<size_t>(paths.size(), 8);
        for (size_t t = 1; t < wanted; ++t) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
        for (auto& h : helpers) {
            h.join();
        }
        return errors;
    };
    auto staged_paths = [](const WriteJob& job) {
        auto tmp = job.path;
        tmp += ".tmp";
        return tmp;
    };
    {
        std::vector<std::filesystem::path> paths;
        std::vector<std::pair<size_t, size_t>> owner; // round, job
        for (size_t r = 0; r < rounds.size(); ++r) {
            for (size_t j = 0; rounds[r].result && j < rounds[r].jobs.size(); ++j) {
                paths.push_back(staged_paths(rounds[r].jobs[j]));
                owner.emplace_back(r, j);
            }
        }
        const auto errors = sync_all(paths, false);
        for (size_t i = 0; i < paths.size(); ++i) {
            Round& round = rounds[owner[i].first];
            if (errors[i] != 0 && round.result) {
                round.result =
                    std::unexpected(MemoryError::io("cannot sync " + round.jobs[owner[i].second].final_path +
                                                    ".tmp: " + std::strerror(errors[i])));
            }
        }
    }
    std::vector<std::filesystem::path> dirs;
    std::vector<size_t> dir_owner;
    for (size_t r = 0; r < rounds.size(); ++r) {
        Round& round = rounds[r];
        if (!round.result) {
            for (const WriteJob& job : round.jobs) {
                files::drop_staged(job.path);
            }
            continue;
        }
        bool renamed = false;
        round.result = publish_scope(*round.slot, round.jobs, changes, skipped, renamed);
        if (renamed) {
            dirs.push_back(round.jobs.front().path.parent_path());
            dir_owner.push_back(r);
        }
    }
    const auto dir_errors = sync_all(dirs, true);
    for (size_t i = 0; i < dirs.size(); ++i) {
        Round& round = rounds[dir_owner[i]];
        // A file system that cannot sync a folder keeps its entries as it can.
        if (dir_errors[i] != 0 && dir_errors[i] != EINVAL && dir_errors[i] != ENOTSUP && round.result) {
            round.result = std::unexpected(MemoryError::io("cannot sync " + round.slot->key.dir_rel() + ": " +
                                                           std::strerror(dir_errors[i])));
        }
    }
    for (Round& round : rounds) {
        const auto& slot = round.slot;
        const auto& w = round.result;
        std::lock_guard<std::mutex> held(slot->mutex);
        if (!w) {
            if (!slot->write_error || slot->write_error->display() != w.error().display()) {
                log("WARN", "memory.write_failed",
                    "reason=document_deferred scope=" + std::string(scope_word(slot->key.scope)) +
                        " targetId=" + slot->key.target_id + " error=" + w.error().display());
            }
            slot->write_error = w.error();
            failure = w.error();
        } else {
            slot->write_error.reset();
        }
        if (!w || slot->behind()) {
            std::lock_guard<std::mutex> lock(flush_mutex_);
            behind_.emplace(slot->key.lock_key(), slot);
        }
    }
    {
        // The queued changes of every commit go to the index in one
        // transaction; then it learns the files' new stamps, whose changes
        // its rows now hold.
        std::lock_guard<std::mutex> guard(index_mutex_);
        if (!catch_up_index_locked()) {
            warn_index_behind_locked();
        } else if (!changes.empty() && index_) {
            // Without an index, the next one made reads the files afresh.
            (void)index_->batch([&]() -> std::expected<void, MemoryError> {
                for (const auto& change : changes) {
                    if (auto noted = index_->remove("", &change); !noted) {
                        return noted;
                    }
                }
                return {};
            });
        }
    }
    if (failure) {
        return std::unexpected(*failure);
    }
    if (!everything || skipped) {
        return {};
    }
    // Every file the writer put in place was synced before its rename, and
    // its folder after it: the checkpoint can move up to the mark.
    return write_checkpoint(mark);
}

std::expected<void, MemoryError> MemoryEngine::stage_scope(ScopeSlot& slot, std::vector<WriteJob>& jobs) {
    {
        std::lock_guard<std::mutex> held(slot.mutex);
        for (auto& [topic, state] : slot.docs) {
            if (state.unwritten.empty()) {
                continue;
            }
            auto paths = files::scope_paths(slot.key, topic);
            if (!paths) {
                return std::unexpected(paths.error());
            }
            // Someone else's edit since the store last looked is kept.
            auto current = doc_locked(slot, topic);
            if (!current) {
                return std::unexpected(current.error());
            }
            DocState& doc = **current;
            jobs.push_back(WriteJob{topic, false, root_ / paths->final_path, paths->final_path,
                                    render_document(doc.lines), doc.disk, doc.unwritten.size(), slot.rev});
        }
        if (slot.meta_behind) {
            jobs.push_back(WriteJob{std::nullopt, true, files::meta_path(root_, slot.key),
                                    slot.key.dir_rel() + "/" + kMetaFile, render_meta(slot.rev),
                                    slot.meta_disk, 0, slot.rev});
        }
    }
    for (const WriteJob& job : jobs) {
        if (auto w = files::stage_file(job.path, job.body, files::Sync::Later); !w) {
            for (const WriteJob& staged : jobs) {
                files::drop_staged(staged.path);
            }
            return w;
        }
    }
    return {};
}

std::expected<void, MemoryError> MemoryEngine::publish_scope(ScopeSlot& slot,
                                                             const std::vector<WriteJob>& jobs,
                                                             std::vector<MemoryIndex::DocChange>& changes,
                                                             bool& skipped, bool& renamed) {
    PendingTxn step; // what the commit probe is shown
    step.scope = scope_word(slot.key.scope);
    step.target_id = slot.key.target_id;
    std::optional<MemoryError> failure;
    std::lock_guard<std::mutex> held(slot.mutex);
    for (const WriteJob& job : jobs) {
        const DocStamp now = stamp_of(job.path);
        if (failure || now != job.disk) {
            // Changed by someone else since the body was worked out: the
            // next round reads the edit and makes the changes on it.
            files::drop_staged(job.path);
            skipped = skipped || !failure;
            continue;
        }
        if (auto w = files::publish_file(job.path); !w) {
            files::drop_staged(job.path);
            failure = w.error();
            continue;
        }
        renamed = true;
        if (job.meta) {
            probe_commit_step(CommitStep::MetaWritten, step);
            slot.meta_disk = stamp_of(job.path);
            if (slot.rev == job.rev) {
                slot.meta_behind = false;
                slot.rev_ahead.store(-1, std::memory_order_release);
            }
            continue;
        }
        DocState& doc = slot.docs[job.topic];
        step.topic = job.topic;
        step.final_path = job.final_path;
        step.journal = doc.unwritten[job.carried - 1];
        probe_commit_step(CommitStep::DocumentWritten, step);
        const DocStamp before = doc.disk;
        doc.disk = stamp_of(job.path);
        doc.unwritten.erase(doc.unwritten.begin(),
                            doc.unwritten.begin() + static_cast<ptrdiff_t>(job.carried));
        changes.push_back({job.final_path, before, doc.disk, job.rev});
    }
    if (failure) {
        return std::unexpected(*failure);
    }
    return {};
}

void MemoryEngine::warn_index_behind_locked() {
    if (index_behind_.empty() || index_behind_.front().txn.journal.id == index_warned_) {
        return;
    }
    const PendingTxn& oldest = index_behind_.front().txn;
    index_warned_ = oldest.journal.id;
    // The writes stand; a search waits for the index to take them.
    log("WARN", "memory.write_failed",
        "reason=index_deferred scope=" + oldest.scope + " targetId=" + oldest.target_id +
            " journalId=" + oldest.journal.id + " behind=" + std::to_string(index_behind_.size()));
}

uint64_t MemoryEngine::journal_bytes() const {
    if (!may_exist(kJournalFile)) {
        return 0;
    }
    struct stat st {};
    return ::stat((root_ / kJournalFile).c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::optional<uint64_t> MemoryEngine::read_checkpoint() const {
    if (!may_exist(kCheckpointFile)) {
        return std::nullopt;
    }
    auto text = files::read_if_present(root_ / kCheckpointFile);
    if (!text || !*text) {
        return std::nullopt;
    }
    auto value = json_read::parse_unique_keys(**text);
    if (!value) {
        return std::nullopt;
    }
    auto reader = json_read::Reader::of(*value);
    if (!reader) {
        return std::nullopt;
    }
    auto bytes = reader->required_u64("journalBytes");
    if (!bytes) {
        return std::nullopt;
    }
    // A checkpoint past the journal's end, or not at a line's end, belongs
    // to some other journal.
    if (*bytes > journal_bytes()) {
        return std::nullopt;
    }
    if (*bytes > 0) {
        int fd = ::open((root_ / kJournalFile).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        char last = 0;
        const bool at_line_end =
            fd >= 0 && ::pread(fd, &last, 1, static_cast<off_t>(*bytes - 1)) == 1 && last == '\n';
        if (fd >= 0) {
            ::close(fd);
        }
        if (!at_line_end) {
            return std::nullopt;
        }
    }
    return *bytes;
}

std::expected<void, MemoryError> MemoryEngine::write_checkpoint(uint64_t bytes) {
    if (checkpoint_bytes_.load() == bytes && checkpoint_known_) {
        return {};
    }
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["journalBytes"] = bytes;
    if (auto w = files::replace_file(root_ / kCheckpointFile, j.dump(2)); !w) {
        return w;
    }
    checkpoint_bytes_.store(bytes);
    checkpoint_known_ = true;
    if (checkpoint_owed_.exchange(false)) {
        log("INFO", "memory.recovered", "reason=checkpoint_written journalBytes=" + std::to_string(bytes));
    }
    return {};
}

void MemoryEngine::note_checkpoint(uint64_t bytes) {
    checkpoint_bytes_.store(bytes);
    checkpoint_known_ = true;
}

} // namespace mirel_server::memory
