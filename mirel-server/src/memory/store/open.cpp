// Opening the store: a torn journal tail cut off, the write-ahead record of
// an older engine settled, documents brought up to their journal, and the
// index kept or refilled.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "log/logutil.h"
#include "memory/store/store.h"
#include "memory/store/store_files.h"
#include "system/fs_atomic.h"
#include "system/set_aside.h"
#include "text/text_util.h"

namespace mirel_server::memory {

std::expected<std::shared_ptr<MemoryEngine>, MemoryError>
MemoryEngine::open(const std::filesystem::path& root, std::shared_ptr<logutil::LogSink> log,
                   std::shared_ptr<const AccessPolicy> policy) {
    auto engine = prepare(root, std::move(log), std::move(policy));
    if (!engine) {
        return engine;
    }
    if (auto finished = (*engine)->finish_open(); !finished) {
        return std::unexpected(finished.error());
    }
    return engine;
}

std::expected<std::shared_ptr<MemoryEngine>, MemoryError>
MemoryEngine::prepare(const std::filesystem::path& root, std::shared_ptr<logutil::LogSink> log,
                      std::shared_ptr<const AccessPolicy> policy) {
    if (auto made = ensure_dir(root); !made) {
        return std::unexpected(MemoryError::io(made.error()));
    }
    // One engine per memory folder: a second one would hand out the same
    // revisions. The lock is on the folder itself and lasts as long as the
    // engine (another engine's lock ends with its process, however it ends).
    int lock_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_fd < 0) {
        return std::unexpected(
            MemoryError::io(std::string("cannot open the memory folder: ") + std::strerror(errno)));
    }
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(lock_fd);
        return std::unexpected(MemoryError::io(
            e == EWOULDBLOCK ? std::string("another engine is using this memory folder")
                             : std::string("cannot lock the memory folder: ") + std::strerror(e)));
    }
    struct RootLock {
        int fd;
        ~RootLock() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } held{lock_fd};
    std::shared_ptr<MemoryEngine> engine(new MemoryEngine(root, std::move(log), std::move(policy), nullptr));
    engine->root_lock_fd_ = std::exchange(held.fd, -1);
    if (auto cleared = engine->set_aside_irregular_files(); !cleared) {
        return std::unexpected(cleared.error());
    }
    // The index is opened (or made) by finish_open, in this folder: one the
    // engine may not write in fails here.
    if (::access(root.c_str(), W_OK | X_OK) != 0) {
        return std::unexpected(
            MemoryError::io(std::string("cannot write in the memory folder: ") + std::strerror(errno)));
    }

    // A crash in the middle of a journal append leaves an unfinished last
    // line; cut it off so the journal reads again. The commit it belonged
    // to still has its "pending.json", which recovery completes below.
    auto cut = engine->may_exist(kJournalFile) ? cut_torn_journal_tail(root)
                                               : std::expected<uint64_t, MemoryError>{0};
    if (!cut) {
        return std::unexpected(cut.error());
    }
    if (*cut > 0) {
        engine->log("WARN", "memory.recovered", "reason=journal_tail_cut bytes=" + std::to_string(*cut));
    }
    {
        // A write-ahead record is left only by an engine that wrote one per
        // commit; this one commits by its journal line alone.
        std::lock_guard<std::mutex> commit(engine->commit_mutex_);
        if (auto r = engine->recover_pending(); !r) {
            return std::unexpected(r.error());
        }
    }
    if (auto r = engine->replay_journal(); !r) {
        return std::unexpected(r.error());
    }
    // Every document now holds the whole journal (replay writes durably),
    // unless a scope could not be written: the checkpoint then stays, else
    // it moves up to the journal's end before the first write (in
    // finish_open; nothing writes to the journal until then).
    // Replay wrote no checkpoint, so the one it read stands.
    const uint64_t journal_bytes = engine->journal_bytes();
    if (engine->replay_incomplete_) {
        engine->note_checkpoint(engine->open_checkpoint_.value_or(0));
    } else if (engine->open_checkpoint_ == journal_bytes) {
        engine->note_checkpoint(journal_bytes);
    } else {
        engine->checkpoint_due_ = journal_bytes;
    }
    engine->open_listing_.reset();
    engine->listed_scopes_.clear();
    engine->emptied_scopes_.clear();
    return engine;
}

std::expected<void, MemoryError> MemoryEngine::finish_open() {
    if (opened_) {
        return {};
    }
    {
        // An index whose document stamps match the tree is kept as it is;
        // any other (new, made by an older engine, or behind the documents)
        // is refilled. Stray temporary files are swept on the way: no
        // commit stages any yet.
        std::lock_guard<std::mutex> guard(index_mutex_);
        sweep_temporaries_ = true;
        (void)open_index_locked();
        sweep_temporaries_ = false;
    }
    if (checkpoint_due_) {
        if (auto w = write_checkpoint(*checkpoint_due_); !w) {
            // The checkpoint still names less of the journal than the
            // documents hold (or nothing), so the next open redoes more
            // records than it needs to: nothing is lost meanwhile.
            log("WARN", "memory.write_failed",
                "reason=checkpoint_deferred error=" + logutil::clip(relative_to_root(w.error().display())));
            checkpoint_owed_.store(true);
        }
        checkpoint_due_.reset();
    }
    start_writer();
    return {};
}

namespace {
// The first wait before the index is tried again, and the longest.
constexpr std::chrono::milliseconds kIndexRetryFirst{1000};
constexpr std::chrono::milliseconds kIndexRetryMost{60000};
} // namespace

std::expected<void, MemoryError> MemoryEngine::open_index_locked() {
    const auto failed = [&](const MemoryError& e) -> std::expected<void, MemoryError> {
        index_.reset(); // an index not brought up to the documents answers nothing
        const bool first = !index_trouble_;
        index_trouble_ = relative_to_root(e.message());
        index_backoff_ = first ? kIndexRetryFirst : std::min(index_backoff_ * 2, kIndexRetryMost);
        index_retry_at_ = std::chrono::steady_clock::now() + index_backoff_;
        if (first) {
            log("WARN", "memory.index_rebuilt", "ok=false error=" + logutil::clip(*index_trouble_));
        }
        return std::unexpected(e);
    };
    if (!index_) {
        auto index = MemoryIndex::open(root_);
        if (!index) {
            // A file the system will not open for the engine (a folder that
            // could not be moved aside when the store opened, a file it may
            // not read) is set aside and the index made anew. Out of
            // descriptors or memory, the file is not what failed: it stays.
            const auto path = root_ / kIndexFile;
            struct stat st {};
            bool blame_file = false;
            if (::lstat(path.c_str(), &st) == 0) {
                const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                const int err = errno;
                if (fd >= 0) {
                    ::close(fd);
                } else {
                    blame_file = err != EMFILE && err != ENFILE && err != ENOMEM && err != ENOENT;
                }
            }
            if (blame_file) {
                auto moved = set_file_aside(path);
                log("WARN", "memory.recovered",
                    std::string("reason=file_set_aside path=") + kIndexFile + " found=unopenable" +
                        (moved ? " movedTo=" + moved->filename().string()
                               : " keptInPlace=" + moved.error().message()));
                if (moved) {
                    // The write-ahead log and its map belong to the file moved.
                    for (const char* suffix : {"-wal", "-shm"}) {
                        ::unlink((root_ / (std::string(kIndexFile) + suffix)).c_str());
                    }
                    index = MemoryIndex::open(root_);
                }
            }
        }
        if (!index) {
            return failed(index.error());
        }
        index_ = std::move(*index);
    }
    if (auto filled = refresh_index_locked(); !filled) {
        return failed(filled.error());
    }
    if (index_trouble_) {
        index_trouble_.reset();
        index_backoff_ = std::chrono::milliseconds(0);
        log("INFO", "memory.index_rebuilt", "ok=true");
    }
    return {};
}

std::expected<MemoryIndex*, MemoryError> MemoryEngine::usable_index_locked() {
    if (!index_ && index_trouble_ && std::chrono::steady_clock::now() >= index_retry_at_) {
        (void)open_index_locked();
    }
    if (index_) {
        return index_.get();
    }
    return std::unexpected(MemoryError::io("the memory index is unavailable: " +
                                           index_trouble_.value_or(std::string("not opened yet"))));
}

std::string MemoryEngine::relative_to_root(std::string text) const {
    const std::string root = root_.string();
    if (root.empty()) {
        return text;
    }
    for (const auto& [from, to] :
         {std::pair{root + "/", std::string()}, std::pair{root, std::string("the memory folder")}}) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

namespace {

// The entries of a folder with the type its listing gives them (DT_UNKNOWN
// where the file system tells none), in the order the system lists them;
// the system's error when the folder cannot be listed.
using Listing = std::vector<std::pair<std::string, unsigned char>>;
std::expected<Listing, std::error_code> list_folder(const std::filesystem::path& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    Listing out;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") {
            out.emplace_back(std::string(name), e->d_type);
        }
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) {
        return std::unexpected(std::error_code(err, std::system_category()));
    }
    return out;
}

} // namespace

std::expected<void, MemoryError> MemoryEngine::set_aside_irregular_files() {
    namespace fs = std::filesystem;
    // One listing of a folder tells which of the names the store reads are
    // there and, on most file systems, what each is: only a name that is
    // not plainly a regular file (a link, a type the listing does not
    // give, anything else) is looked at on its own.
    auto irregular = [](const fs::path& path, unsigned char type) -> std::optional<std::string> {
        return type == DT_REG ? std::nullopt : irregular_file_reason(path);
    };
    auto root_listing = list_folder(root_);
    if (!root_listing) {
        return std::unexpected(
            MemoryError::io("cannot list the memory folder: " + root_listing.error().message()));
    }
    std::map<std::string, unsigned char> at_root;
    for (auto& [name, type] : *root_listing) {
        at_root.emplace(std::move(name), type);
    }
    auto type_at_root = [&](const std::string& name) -> std::optional<unsigned char> {
        auto it = at_root.find(name);
        return it == at_root.end() ? std::nullopt : std::optional<unsigned char>(it->second);
    };
    // The journal holds every acknowledged write. Whatever stands at its
    // name in place of a regular file (a link to a disk not mounted now,
    // say) may be the way back to those records: the engine starts no
    // journal of its own over it.
    if (auto type = type_at_root(kJournalFile)) {
        if (auto why = irregular(root_ / kJournalFile, *type)) {
            return std::unexpected(MemoryError::io(std::string(kJournalFile) + " in the memory folder is " +
                                                   *why + ", not a journal; the memory store cannot open"));
        }
    }
    // Everything else is made again from the journal or the documents, and
    // nothing that is not a regular file holds what the store wrote: it is
    // moved aside, kept for whoever put it there.
    auto aside = [&](const fs::path& path, const std::string& shown, const std::string& why) {
        auto moved = set_file_aside(path);
        log("WARN", "memory.recovered",
            "reason=file_set_aside path=" + shown + " found=" + why +
                (moved ? " movedTo=" + moved->filename().string()
                       : " keptInPlace=" + moved.error().message()));
        return moved.has_value();
    };
    for (const std::string& name :
         {std::string(kPendingFile), std::string(kPendingFile) + ".tmp", std::string(kCheckpointFile),
          std::string(kCheckpointFile) + ".tmp", std::string(kIndexFile), std::string(kIndexFile) + "-wal",
          std::string(kIndexFile) + "-shm", std::string(kIndexFile) + ".refill",
          std::string(kIndexFile) + ".old"}) {
        if (auto type = type_at_root(name)) {
            if (auto why = irregular(root_ / name, *type)) {
                if (aside(root_ / name, name, *why)) {
                    at_root.erase(name);
                }
            }
        }
    }
    // A folder the store cannot list, or a document it cannot read, would
    // stop the index refill that follows: found here, it fails the open
    // with the reason.
    auto listing_failed = [](const std::string& shown, const std::error_code& ec) {
        return std::unexpected(MemoryError::io("cannot list " + shown + ": " + ec.message()));
    };
    auto scope_files = [&](const ScopeKey& key) -> std::expected<void, MemoryError> {
        const fs::path dir = root_ / key.dir_rel();
        auto listed = list_folder(dir);
        if (!listed) {
            return listing_failed(key.dir_rel(), listed.error());
        }
        for (const auto& [name, type] : *listed) {
            const fs::path path = dir / name;
            const std::string shown = key.dir_rel() + "/" + text::lossy_utf8(name);
            const bool document = name.ends_with(".md");
            const bool meta = name == kMetaFile;
            if (!document && !meta && !name.ends_with(".tmp")) {
                continue;
            }
            if (auto why = irregular(path, type)) {
                aside(path, shown, *why);
                if (document || meta) {
                    set_aside_scopes_.insert(key.lock_key());
                }
                continue;
            }
            if (document || meta) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                if (fd < 0) {
                    return std::unexpected(
                        MemoryError::io("cannot read " + shown + ": " + std::strerror(errno)));
                }
                struct stat st {};
                if (document && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
                    emptied_scopes_.insert(key.lock_key());
                }
                ::close(fd);
            }
        }
        listed_scopes_.insert(key.lock_key());
        return {};
    };
    // The scopes' folders; anything else at their names (the store never
    // writes one) is set aside. A link to a folder serves as the folder.
    auto scope_folder = [&](const char* folder) {
        const auto type = type_at_root(folder);
        if (!type) {
            return false;
        }
        if (*type == DT_DIR) {
            return true;
        }
        const fs::path path = root_ / folder;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return true;
        }
        if (auto why = irregular_file_reason(path)) {
            aside(path, folder, *why);
        } else if (::lstat(path.c_str(), &st) == 0) {
            aside(path, folder, "a file");
        }
        return false;
    };
    for (auto [folder, scope] :
         {std::pair{"bots", MemoryScope::bot}, std::pair{"groups", MemoryScope::group}}) {
        if (!scope_folder(folder)) {
            continue;
        }
        auto listed = list_folder(root_ / folder);
        if (!listed) {
            return listing_failed(folder, listed.error());
        }
        for (const auto& [name, type] : *listed) {
            // Scope folders themselves, not links to them.
            struct stat st {};
            if (type != DT_DIR && (type != DT_UNKNOWN || ::lstat((root_ / folder / name).c_str(), &st) != 0 ||
                                   !S_ISDIR(st.st_mode))) {
                continue;
            }
            auto key = ScopeKey::make(scope, name);
            if (key && key->target_id == name) {
                if (auto checked = scope_files(*key); !checked) {
                    return checked;
                }
            }
        }
    }
    if (scope_folder("team")) {
        if (auto checked = scope_files(ScopeKey{MemoryScope::team, "team"}); !checked) {
            return checked;
        }
    }
    std::set<std::string> names;
    for (auto& [name, type] : at_root) {
        names.insert(name);
    }
    open_listing_ = std::move(names);
    return {};
}

// Runs with the commit mutex held (or before the engine is shared).
std::expected<void, MemoryError> MemoryEngine::recover_pending() {
    if (!may_exist(kPendingFile)) {
        return {};
    }
    // Settling it may write the journal and documents: from here on the
    // folder is looked at again.
    open_listing_.reset();
    const auto pending_path = root_ / kPendingFile;
    auto text = files::read_if_present(pending_path);
    if (!text) {
        return std::unexpected(text.error());
    }
    if (!*text) {
        return {};
    }
    auto invalid = [&] {
        log("ERROR", "memory.recovered", "reason=invalid_pending");
        ::unlink(pending_path.c_str());
        return std::expected<void, MemoryError>{};
    };
    auto txn = parse_pending(**text);
    if (!txn) {
        return invalid();
    }
    // The paths are recomputed from the validated scope, target and topic;
    // a record that names any other path (a hand-edited one could point
    // outside the root) is not acted on.
    auto scope = parse_scope(txn->scope);
    if (!scope) {
        return invalid();
    }
    auto key = ScopeKey::make(*scope, txn->target_id);
    if (!key || key->target_id != txn->target_id) {
        return invalid();
    }
    auto paths = files::scope_paths(*key, txn->topic);
    if (!paths || paths->final_path != txn->final_path || paths->final_path + ".tmp" != txn->tmp_path ||
        paths->meta_final_path != txn->meta_final_path ||
        paths->meta_final_path + ".tmp" != txn->meta_tmp_path) {
        return invalid();
    }
    const JournalRecord& j = txn->journal;
    if (j.scope != txn->scope || j.target_id != txn->target_id || j.topic != txn->topic ||
        txn->new_rev != txn->expected_rev + 1 || j.rev_before != txn->expected_rev ||
        j.rev_after != txn->new_rev) {
        return invalid();
    }
    return recover_record(*txn);
}

std::expected<void, MemoryError> MemoryEngine::recover_record(const PendingTxn& txn) {
    const auto pending_path = root_ / kPendingFile;
    std::string document;
    if (auto text = files::read_if_present(root_ / txn.final_path); text && *text) {
        document = std::move(**text);
    }
    auto journal = read_journal_file(root_, std::nullopt, std::nullopt, kJournalWindow);
    if (!journal) {
        return std::unexpected(journal.error());
    }
    bool committed = false;
    for (const auto& record : *journal) {
        if (record.id == txn.journal.id) {
            committed = true;
            break;
        }
    }
    const std::string where = " scope=" + txn.scope + " targetId=" + txn.target_id;
    if (document == txn.new_body) {
        // The document is in place, so the write happened: bring the
        // revision file along, so the next write does not reuse this
        // revision, and make sure the journal has the record.
        auto key = ScopeKey::make(*parse_scope(txn.scope), txn.target_id);
        auto rev = read_meta(*key);
        if (!rev) {
            return std::unexpected(rev.error());
        }
        if (*rev < txn.new_rev) {
            if (auto w = files::replace_file(root_ / txn.meta_final_path, render_meta(txn.new_rev)); !w) {
                return w;
            }
        }
        if (!committed) {
            if (auto w = append_journal(root_, txn.journal); !w) {
                return w;
            }
        }
        (void)apply_index(txn); // the open's rebuild refills the index anyway
        ::unlink(pending_path.c_str());
        log("INFO", "memory.recovered",
            std::string(committed ? "reason=already_committed" : "reason=commit_journal") +
                " journalId=" + txn.journal.id + where);
        return {};
    }
    ::unlink((root_ / txn.tmp_path).c_str());
    ::unlink((root_ / txn.meta_tmp_path).c_str());
    ::unlink(pending_path.c_str());
    log("INFO", "memory.recovered",
        "reason=rollback" + where + " expectedRev=" + std::to_string(txn.expected_rev));
    return {};
}

} // namespace mirel_server::memory
