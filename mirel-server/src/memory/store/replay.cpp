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
std::map<ScopeWords, NewestRecord> newest_records(std::string_view journal,
                                                  std::deque<std::string>& spelled_out) {
    std::map<ScopeWords, NewestRecord> newest;
    size_t pos = 0;
    while (pos < journal.size()) {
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
                                                              uint64_t file_rev) {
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
            it = docs.emplace(r.topic, Doc{*path, doc->lines, std::move(doc->lines)}).first;
        }
        const Applied applied = redo_record(it->second.lines, r);
        rev = std::max(rev, r.rev_after);
        // Records the revision file already counts were written before; a
        // change of theirs redone here is one a crash took from the file.
        if (r.rev_after > file_rev || (applied == Applied::Changed && it->second.lines != it->second.found)) {
            changed = true;
            log(applied == Applied::Unmatched ? "WARN" : "INFO", "memory.recovered",
                std::string(applied == Applied::Unmatched ? "reason=replay_unmatched" : "reason=replayed") +
                    where + " rev=" + std::to_string(r.rev_after));
        }
    }
    for (const auto& [topic, doc] : docs) {
        if (doc.lines != doc.found) {
            if (auto w = files::replace_file(doc.path, render_document(doc.lines)); !w) {
                return w;
            }
        } else if (int fd = ::open(doc.path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            // Written by the engine before, maybe not yet on disk: the
            // checkpoint is about to vouch for it.
            ::fdatasync(fd);
            ::close(fd);
        }
    }
    if (changed || rev != file_rev) {
        if (auto w = files::replace_file(files::meta_path(root_, key), render_meta(rev)); !w) {
            return w;
        }
    } else if (int fd = ::open(files::meta_path(root_, key).c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
    return {};
}

std::expected<void, MemoryError> MemoryEngine::replay_journal() {
    const std::optional<uint64_t> checkpoint = read_checkpoint();
    auto text = files::read_if_present(root_ / kJournalFile);
    if (!text) {
        return std::unexpected(text.error());
    }
    if (!*text) {
        return {};
    }
    const std::string_view journal(**text);
    // The records after the checkpoint, by scope, read when a scope needs them.
    std::optional<std::map<std::pair<std::string, std::string>, std::vector<JournalRecord>>> recent;
    auto recent_records = [&]() -> std::expected<void, MemoryError> {
        if (recent) {
            return {};
        }
        recent.emplace();
        JournalLineReader reader(std::nullopt, std::nullopt);
        const std::string_view tail = journal.substr(std::min<size_t>(*checkpoint, journal.size()));
        size_t pos = 0;
        while (pos < tail.size()) {
            size_t end = tail.find('\n', pos);
            if (end == std::string_view::npos) {
                end = tail.size();
            }
            if (auto record = reader.take(tail.substr(pos, end - pos))) {
                (*recent)[{record->scope, record->target_id}].push_back(std::move(*record));
            }
            if (reader.failure()) {
                return std::unexpected(*reader.failure());
            }
            pos = end + 1;
        }
        return {};
    };
    std::deque<std::string> spelled_out;
    for (const auto& [words, head] : newest_records(journal, spelled_out)) {
        auto scope = parse_scope(words.first);
        if (!scope) {
            continue;
        }
        auto key = ScopeKey::make(*scope, words.second);
        if (!key || key->target_id != words.second) {
            continue;
        }
        const std::string scope_text(words.first), target_text(words.second);
        auto rev = read_meta(*key);
        if (!rev) {
            return std::unexpected(rev.error());
        }
        const bool recent_head = checkpoint && head.offset >= *checkpoint;
        if (head.rev_after <= *rev && !recent_head) {
            continue;
        }
        auto ahead = [&] {
            log("WARN", "memory.recovered",
                "reason=journal_ahead scope=" + scope_text + " targetId=" + target_text +
                    " rev=" + std::to_string(*rev) + " journalRev=" + std::to_string(head.rev_after));
        };
        if (recent_head) {
            // The store's writer may not have got to any record after the
            // checkpoint, and a crash of the system may have kept some of
            // the files it wrote and lost others: every record after the
            // checkpoint is redone (a change a file already holds is left
            // alone), when the revision file lies within those records.
            if (auto read = recent_records(); !read) {
                return read;
            }
            const auto& redo = (*recent)[{scope_text, target_text}];
            bool follows = !redo.empty() && redo.front().rev_before <= *rev;
            for (size_t i = 1; follows && i < redo.size(); ++i) {
                follows = redo[i].rev_before == redo[i - 1].rev_after;
            }
            if (!follows) {
                ahead();
                continue;
            }
            if (auto done = replay_records(*key, redo, *rev); !done) {
                return done;
            }
            continue;
        }
        // Every record before the checkpoint is in its documents, and an
        // older engine left a scope at most one record behind. Files
        // further behind, or a scope folder that is gone, were changed by
        // someone else while the engine was down (a scope reset by hand):
        // the documents are kept as they are.
        struct stat st {};
        if (checkpoint || head.rev_before != *rev || ::stat((root_ / key->dir_rel()).c_str(), &st) != 0) {
            ahead();
            continue;
        }
        auto record = parse_journal_line(journal.substr(head.offset, head.length));
        if (!record) {
            continue;
        }
        if (auto done = replay_records(*key, {*record}, *rev); !done) {
            return done;
        }
    }
    return {};
}

} // namespace mirel_server::memory
