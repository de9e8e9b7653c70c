// Bringing documents up to their journal: a write is committed once its
// journal line is on disk, and its document and revision file are renamed
// into place only after that, so a crash (or a rename that failed) can
// leave a scope's files one record behind its journal. The record holds
// the changed entry line, which is enough to redo the change.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <map>

#include "memory/store/store.h"
#include "memory/store/store_files.h"
#include "system/fs_atomic.h"
#include "text/text_util.h"

namespace mirel_server::memory {

namespace {

// Redoes one record on a document's lines. A record whose change the lines
// already show is left alone: the document may have been renamed into place
// just before the crash, with the revision file still at the revision
// before. Entry ids are fresh for every add, so an add whose id is present,
// a delete whose id is gone and an update whose line already reads as its
// after line are each already applied.
} // namespace

Applied redo_record(std::vector<Line>& lines, const JournalRecord& r) {
    auto it = lines.begin();
    for (; it != lines.end(); ++it) {
        if (it->kind == Line::Kind::Entry && it->entry.id == r.entry_id) {
            break;
        }
    }
    if (r.op == "delete") {
        if (it == lines.end()) {
            return Applied::AlreadyThere;
        }
        lines.erase(it);
        return Applied::Changed;
    }
    if (!r.after) {
        return Applied::Unmatched;
    }
    auto after = parse_entry_line(*r.after);
    if (!after || after->id != r.entry_id) {
        return Applied::Unmatched;
    }
    if (r.op == "add" || r.op == "undo") {
        if (it != lines.end()) {
            return Applied::AlreadyThere;
        }
        lines.push_back(Line::of_entry(std::move(*after)));
        return Applied::Changed;
    }
    if (r.op == "update") {
        if (it == lines.end()) {
            return Applied::Unmatched;
        }
        if (it->entry == *after) {
            return Applied::AlreadyThere;
        }
        it->entry = std::move(*after);
        return Applied::Changed;
    }
    return Applied::Unmatched;
}

namespace {

// The text of `"key":"` up to the next quote, when it holds no escape.
bool text_field(std::string_view line, std::string_view key, std::string_view& out) {
    const size_t at = line.find(key);
    if (at == std::string_view::npos) {
        return false;
    }
    const size_t from = at + key.size();
    const size_t to = line.find('"', from);
    if (to == std::string_view::npos) {
        return false;
    }
    out = line.substr(from, to - from);
    return out.find('\\') == std::string_view::npos;
}

// The number after the last `"key":`.
bool number_field(std::string_view line, std::string_view key, uint64_t& out) {
    const size_t at = line.rfind(key);
    if (at == std::string_view::npos) {
        return false;
    }
    size_t i = at + key.size();
    if (i >= line.size() || line[i] < '0' || line[i] > '9') {
        return false;
    }
    uint64_t v = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    out = v;
    return true;
}

// Where one scope's newest record lies in the journal.
struct NewestRecord {
    uint64_t rev_before = 0;
    uint64_t rev_after = 0;
    size_t offset = 0;
    size_t length = 0;
};
// Scope word and target id, viewing the journal text or `spelled_out`.
using ScopeWords = std::pair<std::string_view, std::string_view>;

// Every scope's newest record. The store writes every line itself in one
// compact form, so the four fields are picked out of the text; a line that
// does not show them plainly is parsed in full, and one that does not parse
// is passed over (reading the journal reports it).
// A journal line that is not a record: its number (from 1) and why.
struct BadLine {
    uint64_t number = 0;
    std::string error;
};

std::map<ScopeWords, NewestRecord>
newest_records(std::string_view journal, std::deque<std::string>& spelled_out, std::vector<BadLine>& bad) {
    std::map<ScopeWords, NewestRecord> newest;
    size_t pos = 0;
    uint64_t number = 0;
    while (pos < journal.size()) {
        ++number;
        size_t end = journal.find('\n', pos);
        if (end == std::string_view::npos) {
            end = journal.size();
        }
        const std::string_view line = journal.substr(pos, end - pos);
        NewestRecord head{.offset = pos, .length = line.size()};
        std::string_view scope, target;
        if (!(text_field(line, "\"scope\":\"", scope) && text_field(line, "\"targetId\":\"", target) &&
              number_field(line, "\"revBefore\":", head.rev_before) &&
              number_field(line, "\"revAfter\":", head.rev_after))) {
            scope = {};
            if (auto record = parse_journal_line(line)) {
                scope = spelled_out.emplace_back(record->scope);
                target = spelled_out.emplace_back(record->target_id);
                head.rev_before = record->rev_before;
                head.rev_after = record->rev_after;
            } else if (!text::is_blank(line)) {
                bad.push_back({number, record.error().message()});
            }
        }
        if (!scope.empty()) {
            newest[ScopeWords{scope, target}] = head;
        }
        pos = end + 1;
    }
    return newest;
}

} // namespace

std::expected<void, MemoryError> MemoryEngine::replay_records(const ScopeKey& key,
                                                              const std::vector<JournalRecord>& records,
                                                              uint64_t file_rev, bool rebuild) {
    // Each document is read once, every record is redone on it in order,
    // and a document that comes out different is written once.
    struct Doc {
        std::filesystem::path path;
        std::vector<Line> found;
        std::vector<Line> lines;
    };
    std::map<std::optional<std::string>, Doc> docs;
    uint64_t rev = file_rev;
    bool changed = false;
    for (const JournalRecord& r : records) {
        const std::string where = " journalId=" + r.id + " scope=" + r.scope + " targetId=" + r.target_id;
        auto path = files::md_path(root_, key, r.topic);
        if (!path) {
            log("WARN", "memory.recovered", "reason=replay_skipped" + where);
            continue;
        }
        auto it = docs.find(r.topic);
        if (it == docs.end()) {
            auto doc = files::load_document(root_, key, r.topic);
            if (!doc) {
                return std::unexpected(doc.error());
            }
            std::vector<Line> lines = doc->lines;
            if (rebuild && lines.empty()) {
                // An emptied file starts again as a new document does.
                lines.push_back(Line::other("# Memory"));
            }
            it = docs.emplace(r.topic, Doc{*path, std::move(doc->lines), std::move(lines)}).first;
        }
        const Applied applied = redo_record(it->second.lines, r);
        rev = std::max(rev, r.rev_after);
        if (rebuild) {
            continue;
        }
        // Records the revision file already counts were written before; a
        // change of theirs redone here is one a crash took from the file.
        if (r.rev_after > file_rev || (applied == Applied::Changed && it->second.lines != it->second.found)) {
            changed = true;
            log(applied == Applied::Unmatched ? "WARN" : "INFO", "memory.recovered",
                std::string(applied == Applied::Unmatched ? "reason=replay_unmatched" : "reason=replayed") +
                    where + " rev=" + std::to_string(r.rev_after));
        }
    }
    if (rebuild) {
        size_t redone = 0;
        for (const auto& [topic, doc] : docs) {
            redone += doc.lines != doc.found ? 1 : 0;
        }
        log("WARN", "memory.recovered",
            "reason=scope_rebuilt scope=" + std::string(scope_word(key.scope)) + " targetId=" +
                key.target_id + " rev=" + std::to_string(file_rev) + " journalRev=" + std::to_string(rev) +
                " records=" + std::to_string(records.size()) + " documents=" + std::to_string(redone));
        changed = true;
    }
    // A file left as it is may have been written by an engine that did not
    // sync before its rename: the checkpoint is about to vouch for it.
    auto sync_kept = [](const std::filesystem::path& path) {
        if (int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd >= 0) {
            (void)sync_fd(fd);
            ::close(fd);
        }
    };
    for (const auto& [topic, doc] : docs) {
        if (doc.lines != doc.found) {
            if (auto w = files::replace_file(doc.path, render_document(doc.lines)); !w) {
                return w;
            }
        } else {
            sync_kept(doc.path);
        }
    }
    const auto meta = files::meta_path(root_, key);
    if (changed || rev != file_rev) {
        if (auto w = files::replace_file(meta, render_meta(rev)); !w) {
            return w;
        }
    } else {
        sync_kept(meta);
        (void)files::sync_folder(meta.parent_path());
    }
    return {};
}

namespace {
// Whether a document of the scope folder is an empty file: the store never
// writes one (an empty document is "# Memory"), so the system lost its text.
bool holds_an_emptied_document(const std::filesystem::path& dir) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        struct stat st {};
        if (name.ends_with(".md") && ::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size == 0) {
            return true;
        }
    }
    return false;
}
} // namespace

std::expected<void, MemoryError> MemoryEngine::replay_journal() {
    const std::optional<uint64_t> checkpoint = read_checkpoint();
    open_checkpoint_ = checkpoint;
    auto text = may_exist(kJournalFile) ? files::read_if_present(root_ / kJournalFile)
                                        : std::expected<std::optional<std::string>, MemoryError>{};
    if (!text) {
        return std::unexpected(text.error());
    }
    if (!*text) {
        return {};
    }
    const std::string_view journal(**text);
    using Records = std::map<std::pair<std::string, std::string>, std::vector<JournalRecord>>;
    // The records from `from` on, by scope.
    auto records_from = [&](size_t from) -> std::expected<Records, MemoryError> {
        Records out;
        JournalLineReader reader(std::nullopt, std::nullopt);
        const std::string_view tail = journal.substr(std::min(from, journal.size()));
        size_t pos = 0;
        while (pos < tail.size()) {
            size_t end = tail.find('\n', pos);
            if (end == std::string_view::npos) {
                end = tail.size();
            }
            if (auto record = reader.take(tail.substr(pos, end - pos))) {
                out[{record->scope, record->target_id}].push_back(std::move(*record));
            }
            if (reader.failure()) {
                return std::unexpected(*reader.failure());
            }
            pos = end + 1;
        }
        return out;
    };
    // Read when a scope needs them: the records after the checkpoint, and
    // the whole journal.
    std::optional<Records> recent, every;
    std::deque<std::string> spelled_out;
    std::vector<BadLine> bad;
    const auto newest = newest_records(journal, spelled_out, bad);
    // Lines that are not records stay where they are (nothing is taken out
    // of the journal); every reader passes over them.
    constexpr size_t kMostNamed = 20;
    for (size_t i = 0; i < bad.size() && i < kMostNamed; ++i) {
        log("WARN", "memory.recovered",
            "reason=journal_line_unreadable line=" + std::to_string(bad[i].number) +
                " error=" + logutil::clip(bad[i].error));
    }
    if (bad.size() > kMostNamed) {
        log("WARN", "memory.recovered",
            "reason=journal_line_unreadable more=" + std::to_string(bad.size() - kMostNamed));
    }
    // A scope whose files the system emptied, or that were set aside at
    // open, is rebuilt from its records.
    // (The listing of the open tells for the scopes it listed, while
    // nothing has written to the folder since.)
    auto lost_files = [&](const ScopeKey& key) {
        const std::string lock_key = key.lock_key();
        if (set_aside_scopes_.contains(lock_key)) {
            return true;
        }
        if (open_listing_ && listed_scopes_.contains(lock_key)) {
            return emptied_scopes_.contains(lock_key);
        }
        return holds_an_emptied_document(root_ / key.dir_rel());
    };
    for (const auto& [words, head] : newest) {
        auto scope = parse_scope(words.first);
        if (!scope) {
            continue;
        }
        auto key = ScopeKey::make(*scope, words.second);
        if (!key || key->target_id != words.second) {
            continue;
        }
        const std::pair<std::string, std::string> id{std::string(words.first), std::string(words.second)};
        auto rev = read_meta(*key);
        if (!rev) {
            return std::unexpected(rev.error());
        }
        // Rebuilds the scope from every record the journal holds of it: its
        // files are further behind than the records after the checkpoint
        // (a revision file lost or emptied, a folder whose new entries a
        // power cut took, a document emptied by the system). Redoing a
        // record a document already shows changes nothing, so the result is
        // the journal's picture whatever the files kept; the revision goes
        // on from the journal's, never reusing one.
        // A scope whose files cannot be written is left behind its journal
        // (and takes no writes) rather than keeping the engine from opening.
        auto settle = [&](std::expected<void, MemoryError> done) -> std::expected<void, MemoryError> {
            if (done || done.error().kind() != MemoryError::Kind::Io) {
                return done;
            }
            log("WARN", "memory.recovered",
                "reason=scope_unwritable scope=" + id.first + " targetId=" + id.second +
                    " error=" + done.error().message());
            scope_slot(*key)->write_error = done.error();
            replay_incomplete_ = true;
            return {};
        };
        auto rebuild = [&]() -> std::expected<void, MemoryError> {
            if (!every) {
                auto read = records_from(0);
                if (!read) {
                    return std::unexpected(read.error());
                }
                every = std::move(*read);
            }
            return settle(replay_records(*key, (*every)[id], *rev, true));
        };
        const bool recent_head = checkpoint && head.offset >= *checkpoint;
        if (recent_head) {
            // The store's writer may not have got to any record after the
            // checkpoint: every record after it is redone (a change a file
            // already holds is left alone), when the revision file lies
            // within those records.
            if (!recent) {
                auto read = records_from(*checkpoint);
                if (!read) {
                    return std::unexpected(read.error());
                }
                recent = std::move(*read);
            }
            const auto& redo = (*recent)[id];
            bool follows = !redo.empty() && redo.front().rev_before <= *rev && *rev <= redo.back().rev_after;
            for (size_t i = 1; follows && i < redo.size(); ++i) {
                follows = redo[i].rev_before == redo[i - 1].rev_after;
            }
            auto done =
                follows && !lost_files(*key) ? settle(replay_records(*key, redo, *rev, false)) : rebuild();
            if (!done) {
                return done;
            }
            continue;
        }
        // Every record before the checkpoint is in its documents (and an
        // older engine, which kept no checkpoint, left a scope at most its
        // newest record behind).
        if (head.rev_after <= *rev && !lost_files(*key)) {
            continue;
        }
        if (!checkpoint && head.rev_before == *rev) {
            auto record = parse_journal_line(journal.substr(head.offset, head.length));
            if (record) {
                if (auto done = settle(replay_records(*key, {*record}, *rev, false)); !done) {
                    return done;
                }
                continue;
            }
        }
        if (auto done = rebuild(); !done) {
            return done;
        }
    }
    return {};
}

} // namespace mirel_server::memory
