// Reads, search, the journal query, undo, and the index rebuild.

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "memory/store/store.h"
#include "memory/store/store_files.h"
#include "text/text_util.h"

namespace mirel_server::memory {

namespace {
bool can_stat(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}
} // namespace

std::expected<ReadResult, MemoryError> MemoryEngine::read(const ScopeKey& key,
                                                          const std::optional<std::string>& topic,
                                                          std::string_view actor,
                                                          const std::optional<std::string>& caller_bot_id) {
    auto scope = enter_scope(key, Access::Read, "read", actor, caller_bot_id);
    if (!scope) {
        return std::unexpected(scope.error());
    }
    auto path = files::md_path(root_, key, topic);
    if (!path) {
        return std::unexpected(path.error());
    }
    auto doc = doc_locked(*scope_slot(key), topic);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    ReadResult result;
    result.rev = scope->rev;
    if (!(*doc)->unwritten.empty()) {
        // The file is behind: the text is what the store's writer will put there.
        result.text = render_document((*doc)->lines);
        result.entries = entries_of((*doc)->lines);
        return result;
    }
    auto text = files::read_if_present(*path);
    if (!text) {
        return std::unexpected(text.error());
    }
    result.text = *text ? std::move(**text) : std::string("# Memory\n");
    result.entries = entries_of(parse_document(result.text).lines);
    return result;
}

std::expected<ListResult, MemoryError> MemoryEngine::list(const ScopeKey& key, std::string_view actor,
                                                          const std::optional<std::string>& caller_bot_id) {
    auto scope = enter_scope(key, Access::Read, "list", actor, caller_bot_id);
    if (!scope) {
        return std::unexpected(scope.error());
    }
    auto doc = doc_locked(*scope_slot(key), std::nullopt);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    const std::string where = std::string(" scope=") + scope_word(key.scope) + " targetId=" + key.target_id;
    ListResult result;
    result.entries = entries_of((*doc)->lines);
    result.topics = topics_of((*doc)->lines);
    for (const auto& e : result.entries) {
        if (!is_known_source(e.source)) {
            log("WARN", "memory.write_failed",
                "reason=unknown_source source_len=" + std::to_string(e.source.size()) + where);
        }
    }
    result.rev = scope->rev;
    for (const auto& e : result.entries) {
        result.used_chars += text::scalar_count(e.text);
    }
    if (result.used_chars > kCapChars) {
        log("WARN", "memory.write_ok",
            "reason=over_cap usedChars=" + std::to_string(result.used_chars) +
                " capChars=" + std::to_string(kCapChars) + where);
    }
    return result;
}

std::expected<std::vector<SearchHit>, MemoryError>
MemoryEngine::search(std::string_view query, std::optional<MemoryScope> scope,
                     const std::optional<std::string>& target_id, uint64_t limit, std::string_view actor,
                     const std::optional<std::string>& caller_bot_id) {
    if (text::trim(query).empty()) {
        log("DEBUG", "memory.write_requested", "op=search queryChars=0");
        return std::vector<SearchHit>{};
    }
    log("INFO", "memory.write_requested",
        "op=search queryChars=" + std::to_string(text::scalar_count(query)));
    // The policy is pure and never calls back into the store, so it may be
    // asked while the index is held; asking row by row lets the limit count
    // only hits the caller may read.
    auto readable = [&](const SearchHit& hit) {
        auto hit_scope = parse_scope(hit.scope);
        if (!hit_scope) {
            return false;
        }
        auto key = ScopeKey::make(*hit_scope, hit.target_id);
        if (!key) {
            return false;
        }
        return policy_->can_read(caller_bot_id, actor, *key);
    };
    const uint64_t wanted = limit >= 1 ? limit : 20;
    std::lock_guard<std::mutex> guard(index_mutex_);
    // Without an index (one the system would not open or refill) nothing
    // can be searched; the reason is told, and the index tried again.
    if (auto usable = usable_index_locked(); !usable) {
        return std::unexpected(usable.error());
    }
    // A search never answers from an index behind an acknowledged write.
    if (auto behind = catch_up_index_locked(); !behind) {
        // The index cannot commit them now (a full disk, say): the search
        // answers from the index as it stands with them made on top, and
        // fails only when even that cannot be done (another process holds
        // the index's write lock).
        warn_index_behind_locked();
        auto over = index_->search_over(
            [&]() -> std::expected<void, MemoryError> {
                for (const IndexChange& c : index_behind_) {
                    auto one = apply_index_locked(c.txn, nullptr);
                    if (!one && one.error().kind() == MemoryError::Kind::Io) {
                        return one;
                    }
                }
                return {};
            },
            query, scope, target_id, wanted, readable);
        return over ? over : std::unexpected(behind.error());
    }
    return index_->search(query, scope, target_id, wanted, readable);
}

std::expected<std::vector<JournalRecord>, MemoryError>
MemoryEngine::read_journal(std::optional<MemoryScope> scope, const std::optional<std::string>& target_id,
                           uint64_t limit) const {
    std::optional<std::string> word;
    if (scope) {
        word = scope_word(*scope);
    }
    return read_journal_file(root_, word, target_id, limit);
}

std::expected<WriteResult, MemoryError> MemoryEngine::undo(const std::optional<std::string>& journal_id,
                                                           const std::optional<std::string>& batch_id,
                                                           std::optional<uint64_t> expected_rev,
                                                           std::string_view actor,
                                                           const std::optional<std::string>& caller_bot_id) {
    auto journal = read_journal_file(root_, std::nullopt, std::nullopt, kJournalWindow);
    if (!journal) {
        return std::unexpected(journal.error());
    }
    std::vector<JournalRecord> selected;
    if (batch_id) {
        for (auto& r : *journal) {
            if (r.batch_id && *r.batch_id == *batch_id) {
                selected.push_back(std::move(r));
            }
        }
    } else if (journal_id) {
        for (auto& r : *journal) {
            if (r.id == *journal_id) {
                selected.push_back(std::move(r));
            }
        }
    } else {
        return std::unexpected(MemoryError::invalid_params("journalId or batchId required"));
    }
    if (selected.empty()) {
        return std::unexpected(MemoryError::not_found("journal_not_found"));
    }
    std::stable_sort(selected.begin(), selected.end(), [](const JournalRecord& a, const JournalRecord& b) {
        return a.rev_after < b.rev_after;
    });
    std::reverse(selected.begin(), selected.end());

    const JournalRecord& newest = selected.front();
    auto scope = parse_scope(newest.scope);
    if (!scope) {
        return std::unexpected(scope.error());
    }
    auto key = ScopeKey::make(*scope, newest.target_id);
    if (!key) {
        return std::unexpected(key.error());
    }
    // Every step is applied to one scope; a batch reaching into another
    // scope would have its records applied to the wrong documents.
    for (const auto& r : selected) {
        if (r.scope != newest.scope || (*scope != MemoryScope::team && r.target_id != newest.target_id)) {
            return std::unexpected(MemoryError::invalid_params("batchId spans several scopes"));
        }
    }
    auto held = enter_scope(*key, Access::Write, "undo", actor, caller_bot_id);
    if (!held) {
        return std::unexpected(held.error());
    }
    if (expected_rev && *expected_rev != held->rev) {
        return std::unexpected(MemoryError::rev_conflict(*expected_rev, held->rev));
    }
    WriteResult result{newest.entry_id, "", held->rev};
    for (const auto& r : selected) {
        std::expected<WriteResult, MemoryError> step = result;
        if (r.op == "add") {
            step = write_locked({.key = *key,
                                 .topic = r.topic,
                                 .entry_op = "delete",
                                 .entry_id = r.entry_id,
                                 .source = "undo",
                                 .expected_rev = result.rev,
                                 .actor = std::string(actor)});
        } else if (r.op == "update") {
            if (!r.before) {
                return std::unexpected(MemoryError::invalid_params("undo update missing before"));
            }
            auto entry = parse_entry_line(*r.before);
            if (!entry) {
                return std::unexpected(entry.error());
            }
            step = write_locked({.key = *key,
                                 .topic = r.topic,
                                 .entry_op = "update",
                                 .entry_id = r.entry_id,
                                 .text = entry->text,
                                 .source = "undo",
                                 .expected_rev = result.rev,
                                 .actor = std::string(actor)});
        } else if (r.op == "delete") {
            if (!r.before) {
                return std::unexpected(MemoryError::invalid_params("undo delete missing before"));
            }
            auto entry = parse_entry_line(*r.before);
            if (!entry) {
                return std::unexpected(entry.error());
            }
            step = restore_entry_locked(*key, r.topic, *entry, actor);
        } else if (r.op == "undo") {
            continue;
        } else {
            return std::unexpected(MemoryError::invalid_params("cannot undo op=" + r.op));
        }
        if (!step) {
            return std::unexpected(step.error());
        }
        result = std::move(*step);
    }
    log("INFO", "memory.undo_ok",
        std::string("scope=") + scope_word(key->scope) + " targetId=" + key->target_id +
            " journalId=" + result.journal_id + " rev=" + std::to_string(result.rev));
    return result;
}

std::expected<WriteResult, MemoryError>
MemoryEngine::restore_entry_locked(const ScopeKey& key, const std::optional<std::string>& topic,
                                   const MemoryEntry& entry, std::string_view actor) {
    auto slot = scope_slot(key);
    auto current = scope_rev_locked(*slot);
    if (!current) {
        return std::unexpected(current.error());
    }
    auto doc = doc_locked(*slot, topic);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    for (const auto& line : (*doc)->lines) {
        if (line.kind == Line::Kind::Entry && line.entry.id == entry.id) {
            return write_locked({.key = key,
                                 .topic = topic,
                                 .entry_op = "update",
                                 .entry_id = entry.id,
                                 .text = entry.text,
                                 .source = "undo",
                                 .expected_rev = *current,
                                 .actor = std::string(actor)});
        }
    }
    MemoryEntry restored{entry.id, entry.source, entry.added, std::string(text::trim(entry.text))};
    const std::string after = restored.to_line();
    JournalRecord record{next_id("j_"), std::nullopt,       clock_(), scope_word(key.scope),
                         key.target_id, std::string(actor), "undo",   entry.id,
                         topic,         std::nullopt,       after,    *current,
                         *current + 1};
    return commit_change_locked(*slot, **doc, std::move(record), "upsert",
                                [&](std::vector<Line>& lines) { lines.push_back(Line::of_entry(restored)); });
}

namespace {

// Calls `each(name, type)` for every entry of the folder `dir` but "." and
// "..", `type` as readdir gives it (DT_UNKNOWN where the file system does
// not say), with the folder open as `fd` for calls relative to it. Nothing
// when `dir` cannot be stat-ed; an error when it can but cannot be listed,
// or when `each` fails.
template <typename Each>
std::expected<void, MemoryError> for_each_entry(const std::filesystem::path& dir, Each&& each) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        if (!can_stat(dir)) {
            return {};
        }
        return std::unexpected(MemoryError::io("cannot list " + dir.string() + ": " + std::strerror(why)));
    }
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        const int why = errno;
        ::close(fd);
        return std::unexpected(MemoryError::io("cannot list " + dir.string() + ": " + std::strerror(why)));
    }
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }
    } closer{listing};
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0) {
                return std::unexpected(
                    MemoryError::io("cannot list " + dir.string() + ": " + std::strerror(errno)));
            }
            return {};
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        if (auto done = each(fd, name, entry->d_type); !done) {
            return done;
        }
    }
}

} // namespace

std::expected<std::vector<MemoryEngine::TreeDoc>, MemoryError>
MemoryEngine::walk_documents(bool sweep) const {
    namespace fs = std::filesystem;
    // Folders are listed and their files stat-ed relative to the open
    // folder, which spares the walk down the whole path for every file.
    std::vector<TreeDoc> docs;
    auto scan_scope = [&](const ScopeKey& key) -> std::expected<void, MemoryError> {
        const std::string dir_rel = key.dir_rel();
        const fs::path dir = root_ / dir_rel;
        return for_each_entry(
            dir, [&](int fd, std::string_view raw, unsigned char) -> std::expected<void, MemoryError> {
                const std::string raw_name(raw);
                if (sweep && (raw == std::string(kMetaFile) + ".tmp" || raw.ends_with(".md.tmp"))) {
                    // Staged by a rewrite that a crash stopped before its
                    // rename (or an empty spare an older engine kept for
                    // reuse); the journal holds its changes.
                    ::unlinkat(fd, raw_name.c_str(), 0);
                    return {};
                }
                const std::string name = text::lossy_utf8(raw);
                if (name.size() < 3 || !name.ends_with(".md")) {
                    return {};
                }
                std::optional<std::string> topic;
                if (name != kMainDocument) {
                    std::string t = name;
                    while (t.ends_with(".md")) {
                        t.resize(t.size() - 3);
                    }
                    topic = t;
                }
                docs.push_back(TreeDoc{key, std::move(topic), dir / raw_name,
                                       DocFile{dir_rel + "/" + raw_name, stamp_of(fd, raw_name.c_str())}});
                return {};
            });
    };
    for (auto [folder, scope] :
         {std::pair{"bots", MemoryScope::bot}, std::pair{"groups", MemoryScope::group}}) {
        const fs::path base = root_ / folder;
        auto listed = for_each_entry(
            base, [&](int fd, std::string_view raw, unsigned char type) -> std::expected<void, MemoryError> {
                const std::string raw_name(raw);
                // The entry itself: a link to a folder is no scope.
                bool folder_entry = type == DT_DIR;
                if (type == DT_UNKNOWN) {
                    struct stat st {};
                    if (::fstatat(fd, raw_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        return std::unexpected(MemoryError::io("cannot stat " + (base / raw_name).string() +
                                                               ": " + std::strerror(errno)));
                    }
                    folder_entry = S_ISDIR(st.st_mode);
                }
                if (!folder_entry) {
                    return {};
                }
                auto key = ScopeKey::make(scope, raw_name);
                if (!key) {
                    return {};
                }
                return scan_scope(*key);
            });
        if (!listed) {
            return std::unexpected(listed.error());
        }
    }
    if (auto done = scan_scope(ScopeKey{MemoryScope::team, "team"}); !done) {
        return std::unexpected(done.error());
    }
    return docs;
}

std::expected<void, MemoryError> MemoryEngine::fill_index(const std::vector<TreeDoc>& docs,
                                                          const MemoryIndex::Insert& insert) const {
    // The documents are read, parsed and made into the index's rows on a
    // thread of their own, a few ahead of the rows going into the index,
    // which is the larger part; what a document's parse allocates is given
    // back on that thread too. Each document's rows, or the error reading
    // it, in document order.
    struct Parsed {
        std::optional<MemoryIndex::DocRows> rows;
        std::optional<MemoryError> error;
    };
    constexpr size_t kAhead = 16;
    std::vector<Parsed> parsed(docs.size());
    std::mutex mutex;
    std::condition_variable changed;
    size_t ready = 0;    // documents parsed so far
    size_t consumed = 0; // documents whose rows went in
    bool stop = false;
    std::thread reader([&] {
        for (size_t i = 0; i < docs.size(); ++i) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || i < consumed + kAhead; });
                if (stop) {
                    return;
                }
            }
            Parsed one;
            if (auto text = files::read_whole(docs[i].path); text) {
                const TreeDoc& doc = docs[i];
                one.rows.emplace(doc.key, doc.topic, doc.topic ? std::string_view(*doc.topic) : "MEMORY");
                for (const Line& line : parse_document(*text).lines) {
                    if (line.kind == Line::Kind::Entry) {
                        one.rows->add(line.entry);
                    }
                }
            } else {
                one.error = text.error();
            }
            const bool failed = one.error.has_value();
            {
                std::lock_guard<std::mutex> lock(mutex);
                parsed[i] = std::move(one);
                ready = i + 1;
            }
            changed.notify_all();
            if (failed) {
                return; // the rows stop at this document
            }
        }
    });
    // Stopped and joined on every way out, an exception's included.
    struct Joined {
        std::function<void()> stop_reader;
        ~Joined() { stop_reader(); }
    } joined{[&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        if (reader.joinable()) {
            reader.join();
        }
    }};
    auto finish = [&](std::expected<void, MemoryError> result) {
        joined.stop_reader();
        return result;
    };
    for (size_t i = 0; i < docs.size(); ++i) {
        Parsed doc;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return ready > i; });
            doc = std::move(parsed[i]);
        }
        if (doc.error) {
            return finish(std::unexpected(*doc.error));
        }
        if (auto done = insert(*doc.rows); !done) {
            return finish(done);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            consumed = i + 1;
        }
        changed.notify_all();
    }
    return finish({});
}

std::expected<void, MemoryError> MemoryEngine::reindex_tree() {
    std::lock_guard<std::mutex> guard(index_mutex_);
    return reindex_tree_locked();
}

std::expected<void, MemoryError> MemoryEngine::reindex_tree_locked() {
    if (auto usable = usable_index_locked(); !usable) {
        return std::unexpected(usable.error());
    }
    auto docs = walk_documents(sweep_temporaries_);
    if (!docs) {
        return std::unexpected(docs.error());
    }
    return refill_index_locked(*docs);
}

std::expected<void, MemoryError> MemoryEngine::refill_index_locked(const std::vector<TreeDoc>& docs) {
    std::vector<DocFile> files;
    files.reserve(docs.size());
    for (const TreeDoc& d : docs) {
        files.push_back(d.file);
    }
    // One transaction on a table created afresh: no per-entry delete, so
    // the cost grows with the number of entries only.
    auto filled = index_->replace_all(
        [&](const MemoryIndex::Insert& insert) { return fill_index(docs, insert); }, &files);
    if (filled) {
        if (!opened_) {
            // Nothing has been committed yet: the documents read hold every
            // change the index was behind on.
            index_behind_.clear();
        } else if (!catch_up_index_locked()) {
            // Later, a document may still be behind a commit whose change
            // waits here: every waiting change is made again on top, in
            // order (each makes its entry's row what it was made to be),
            // and a search meanwhile makes them over the index.
            warn_index_behind_locked();
        }
    }
    return filled;
}

std::expected<void, MemoryError> MemoryEngine::refresh_index() {
    std::lock_guard<std::mutex> guard(index_mutex_);
    return refresh_index_locked();
}

std::expected<void, MemoryError> MemoryEngine::refresh_index_locked() {
    if (!index_) {
        return reindex_tree_locked(); // tells why there is no index
    }
    auto docs = walk_documents(sweep_temporaries_);
    if (!docs) {
        return std::unexpected(docs.error());
    }
    std::vector<DocFile> files;
    files.reserve(docs->size());
    for (const TreeDoc& d : *docs) {
        files.push_back(d.file);
    }
    auto same = index_->matches(files);
    if (!same) {
        return std::unexpected(same.error());
    }
    // Every document is as the index last saw it; only changes recovery
    // could not apply may remain, and a rebuild takes those too.
    if (*same && catch_up_index_locked()) {
        return {};
    }
    // The tree as just walked: the refill reads the same documents.
    return refill_index_locked(*docs);
}

std::expected<void, MemoryError> MemoryEngine::rebuild_index() {
    std::lock_guard<std::mutex> guard(index_mutex_);
    return rebuild_index_locked();
}

std::expected<void, MemoryError> MemoryEngine::rebuild_index_locked() {
    auto usable = usable_index_locked();
    if (!usable) {
        return std::unexpected(usable.error());
    }
    if (auto cleared = (*usable)->clear(); !cleared) {
        return cleared;
    }
    if (auto filled = reindex_tree_locked(); !filled) {
        return filled;
    }
    log("INFO", "memory.index_rebuilt", "ok=true");
    return {};
}

} // namespace mirel_server::memory
