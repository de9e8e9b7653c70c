#include "memory/index.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "text/text_util.h"

namespace mirel_server::memory {

namespace {

bool is_ascii_punct(unsigned char c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}
bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Binds text without copying; the caller keeps it alive until the step.
int bind_text(sqlite3_stmt* stmt, int slot, std::string_view text) {
    return sqlite3_bind_text(stmt, slot, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

std::string column_text(sqlite3_stmt* stmt, int col) {
    const unsigned char* p = sqlite3_column_text(stmt, col);
    int n = sqlite3_column_bytes(stmt, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

SearchHit map_hit(sqlite3_stmt* stmt) {
    return SearchHit{column_text(stmt, 0), column_text(stmt, 1), column_text(stmt, 2),
                     column_text(stmt, 3), column_text(stmt, 4), sqlite3_column_double(stmt, 5)};
}

// Finalises a statement when the scope ends.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

} // namespace

std::string to_grams(std::string_view text) {
    std::string out;
    auto add = [&](std::string_view term) {
        if (!out.empty()) {
            out += ' ';
        }
        out += term;
    };
    for (std::string_view raw : text::split_white_space(text)) {
        std::string word;
        word.reserve(raw.size());
        bool plain = true;
        for (unsigned char c : raw) {
            if (is_ascii_punct(c)) {
                continue;
            }
            plain = plain && is_ascii_alnum(c);
            word += static_cast<char>(c);
        }
        if (word.empty()) {
            continue;
        }
        if (plain) {
            add(text::ascii_lower(word));
            continue;
        }
        // Code points; a byte that starts no valid sequence counts as one.
        std::vector<std::string_view> chars;
        std::string_view w(word);
        for (size_t i = 0; i < w.size();) {
            uint32_t cp;
            size_t n = text::decode_scalar(w, i, cp);
            if (n == 0) {
                n = 1;
            }
            chars.push_back(w.substr(i, n));
            i += n;
        }
        if (chars.size() == 1) {
            add(chars[0]);
            continue;
        }
        for (size_t i = 0; i + 1 < chars.size(); ++i) {
            std::string pair(chars[i]);
            pair += chars[i + 1];
            add(pair);
        }
    }
    return out;
}

std::string fts_or_query(std::string_view terms) {
    std::string out;
    for (std::string_view term : text::split_white_space(terms)) {
        if (!out.empty()) {
            out += " OR ";
        }
        out += '"';
        for (char c : term) {
            out += c == '"' ? ' ' : c;
        }
        out += '"';
    }
    return out;
}

std::expected<std::unique_ptr<MemoryIndex>, MemoryError>
MemoryIndex::open(const std::filesystem::path& root) {
    auto path = root / ".index.sqlite";
    // Created owner-only before SQLite sees it: the index holds every entry's
    // text, and SQLite gives its companion files the same permissions.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::unexpected(MemoryError::io("cannot open " + path.string() + ": " + std::strerror(errno)));
    }
    ::close(fd);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return std::unexpected(MemoryError::io(why));
    }
    std::unique_ptr<MemoryIndex> index(new MemoryIndex(std::move(path), db));
    // The index is refilled from the documents at every open, so a lost
    // last transaction costs nothing; NORMAL still keeps the file sound.
    auto made = index->exec("PRAGMA journal_mode=WAL;"
                            "PRAGMA synchronous=NORMAL;"
                            "CREATE VIRTUAL TABLE IF NOT EXISTS memory_fts USING fts5("
                            " entry_id UNINDEXED, scope UNINDEXED, target_id UNINDEXED, topic UNINDEXED,"
                            " body, grams, title );");
    if (!made) {
        return std::unexpected(made.error());
    }
    return index;
}

MemoryIndex::~MemoryIndex() {
    sqlite3_finalize(insert_stmt_);
    sqlite3_finalize(delete_stmt_);
    sqlite3_finalize(delete_rowid_stmt_);
    sqlite3_close(db_);
}

MemoryError MemoryIndex::db_error() const {
    return MemoryError::io(sqlite3_errmsg(db_));
}

std::expected<void, MemoryError> MemoryIndex::exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string why = msg ? msg : sqlite3_errmsg(db_);
        sqlite3_free(msg);
        return std::unexpected(MemoryError::io(why));
    }
    return {};
}

std::expected<sqlite3_stmt*, MemoryError> MemoryIndex::cached(sqlite3_stmt*& slot, const char* sql) {
    if (!slot && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
        slot = nullptr;
        return std::unexpected(db_error());
    }
    sqlite3_reset(slot);
    sqlite3_clear_bindings(slot);
    return slot;
}

std::expected<void, MemoryError> MemoryIndex::clear() {
    return exec("DELETE FROM memory_fts");
}

std::expected<void, MemoryError> MemoryIndex::delete_rows(std::string_view entry_id) {
    auto stmt = cached(delete_stmt_, "DELETE FROM memory_fts WHERE entry_id = ?1");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    bind_text(*stmt, 1, entry_id);
    int rc = sqlite3_step(*stmt);
    sqlite3_reset(*stmt);
    if (rc != SQLITE_DONE) {
        return std::unexpected(db_error());
    }
    return {};
}

std::expected<void, MemoryError> MemoryIndex::delete_rowids(const std::vector<int64_t>& rowids) {
    for (int64_t rowid : rowids) {
        auto stmt = cached(delete_rowid_stmt_, "DELETE FROM memory_fts WHERE rowid = ?1");
        if (!stmt) {
            return std::unexpected(stmt.error());
        }
        sqlite3_bind_int64(*stmt, 1, rowid);
        int rc = sqlite3_step(*stmt);
        sqlite3_reset(*stmt);
        if (rc != SQLITE_DONE) {
            return std::unexpected(db_error());
        }
    }
    return {};
}

std::expected<void, MemoryError> MemoryIndex::remove(std::string_view entry_id) {
    if (!rowids_complete_) {
        return delete_rows(entry_id);
    }
    auto it = rowids_.find(std::string(entry_id));
    if (it == rowids_.end()) {
        return {};
    }
    if (auto done = delete_rowids(it->second); !done) {
        return done;
    }
    rowids_.erase(it);
    return {};
}

std::expected<int64_t, MemoryError> MemoryIndex::insert_row(const ScopeKey& key,
                                                            const std::optional<std::string>& topic,
                                                            const MemoryEntry& entry,
                                                            std::string_view title) {
    auto stmt =
        cached(insert_stmt_, "INSERT INTO memory_fts (entry_id, scope, target_id, topic, body, grams, title)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    const std::string grams = to_grams(entry.text);
    const std::string title_grams = to_grams(title);
    const std::string empty;
    bind_text(*stmt, 1, entry.id);
    bind_text(*stmt, 2, scope_word(key.scope));
    bind_text(*stmt, 3, key.target_id);
    bind_text(*stmt, 4, topic ? *topic : empty);
    bind_text(*stmt, 5, entry.text);
    bind_text(*stmt, 6, grams);
    bind_text(*stmt, 7, title_grams);
    int rc = sqlite3_step(*stmt);
    sqlite3_reset(*stmt);
    sqlite3_clear_bindings(*stmt);
    if (rc != SQLITE_DONE) {
        return std::unexpected(db_error());
    }
    return sqlite3_last_insert_rowid(db_);
}

std::expected<void, MemoryError> MemoryIndex::upsert(const ScopeKey& key,
                                                     const std::optional<std::string>& topic,
                                                     const MemoryEntry& entry, std::string_view title) {
    if (auto begun = exec("BEGIN IMMEDIATE"); !begun) {
        return begun;
    }
    auto rows = rowids_complete_ ? rowids_.find(entry.id) : rowids_.end();
    std::expected<void, MemoryError> done;
    if (!rowids_complete_) {
        done = delete_rows(entry.id);
    } else if (rows != rowids_.end()) {
        done = delete_rowids(rows->second);
    }
    std::expected<int64_t, MemoryError> inserted = 0;
    if (done) {
        inserted = insert_row(key, topic, entry, title);
        if (!inserted) {
            done = std::unexpected(inserted.error());
        }
    }
    if (done) {
        done = exec("COMMIT");
    }
    if (!done) {
        exec("ROLLBACK");
        return done;
    }
    if (rowids_complete_) {
        rowids_[entry.id] = {*inserted};
    }
    return done;
}

std::expected<void, MemoryError>
MemoryIndex::replace_all(const std::function<std::expected<void, MemoryError>(const Insert&)>& fill) {
    if (auto begun = exec("BEGIN IMMEDIATE"); !begun) {
        return begun;
    }
    std::unordered_map<std::string, std::vector<int64_t>> rowids;
    auto done = exec("DELETE FROM memory_fts");
    if (done) {
        done =
            fill([&](const ScopeKey& key, const std::optional<std::string>& topic, const MemoryEntry& entry,
                     std::string_view title) -> std::expected<void, MemoryError> {
                auto rowid = insert_row(key, topic, entry, title);
                if (!rowid) {
                    return std::unexpected(rowid.error());
                }
                rowids[entry.id].push_back(*rowid);
                return {};
            });
    }
    if (done) {
        done = exec("COMMIT");
    }
    if (!done) {
        exec("ROLLBACK");
        return done;
    }
    rowids_ = std::move(rowids);
    rowids_complete_ = true;
    return done;
}

std::expected<std::vector<SearchHit>, MemoryError>
MemoryIndex::search(std::string_view query, std::optional<MemoryScope> scope,
                    const std::optional<std::string>& target, uint64_t limit, const HitFilter& keep) {
    std::vector<SearchHit> hits;
    if (text::trim(query).empty()) {
        return hits;
    }
    const std::string grams = to_grams(query);
    if (grams.empty()) {
        return hits;
    }
    const std::string match = fts_or_query(grams);
    const uint64_t n = limit > 1 ? limit : 1;

    // Scope and target narrow the statement itself, so the limit counts
    // only hits that qualify. A first page of 4 × n rows serves nearly every
    // search; when `keep` refuses too many of them, the rest follows.
    std::string sql = "SELECT entry_id, scope, target_id, topic, body, bm25(memory_fts) AS score"
                      " FROM memory_fts WHERE memory_fts MATCH ?1";
    if (scope) {
        sql += " AND scope = ?4";
    }
    if (target) {
        sql += " AND target_id = ?5";
    }
    sql += " ORDER BY score LIMIT ?2 OFFSET ?3";

    Stmt stmt;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt.s, nullptr) != SQLITE_OK) {
        return std::unexpected(db_error());
    }
    const int64_t page = static_cast<int64_t>(n > (INT64_MAX / 4) ? INT64_MAX / 4 : n) * 4;
    int64_t offset = 0;
    for (int pass = 0; pass < 2; ++pass) {
        sqlite3_reset(stmt.s);
        bind_text(stmt.s, 1, match);
        sqlite3_bind_int64(stmt.s, 2, pass == 0 ? page : -1);
        sqlite3_bind_int64(stmt.s, 3, offset);
        if (scope) {
            bind_text(stmt.s, 4, scope_word(*scope));
        }
        if (target) {
            bind_text(stmt.s, 5, *target);
        }
        int64_t rows = 0;
        int rc;
        while ((rc = sqlite3_step(stmt.s)) == SQLITE_ROW) {
            ++rows;
            SearchHit hit = map_hit(stmt.s);
            if (keep && !keep(hit)) {
                continue;
            }
            hits.push_back(std::move(hit));
            if (hits.size() >= n) {
                return hits;
            }
        }
        if (rc != SQLITE_DONE) {
            return std::unexpected(db_error());
        }
        if (pass == 0 && rows < page) {
            break; // every match has been seen
        }
        offset = page;
    }
    return hits;
}

std::expected<uint64_t, MemoryError> MemoryIndex::row_count() {
    Stmt stmt;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM memory_fts", -1, &stmt.s, nullptr) != SQLITE_OK) {
        return std::unexpected(db_error());
    }
    if (sqlite3_step(stmt.s) != SQLITE_ROW) {
        return std::unexpected(db_error());
    }
    return static_cast<uint64_t>(sqlite3_column_int64(stmt.s, 0));
}

std::expected<std::vector<SearchHit>, MemoryError> MemoryIndex::all_rows() {
    Stmt stmt;
    if (sqlite3_prepare_v2(db_,
                           "SELECT entry_id, scope, target_id, topic, body, 0.0 FROM memory_fts"
                           " ORDER BY entry_id, scope, target_id, topic, body",
                           -1, &stmt.s, nullptr) != SQLITE_OK) {
        return std::unexpected(db_error());
    }
    std::vector<SearchHit> rows;
    int rc;
    while ((rc = sqlite3_step(stmt.s)) == SQLITE_ROW) {
        rows.push_back(map_hit(stmt.s));
    }
    if (rc != SQLITE_DONE) {
        return std::unexpected(db_error());
    }
    return rows;
}

} // namespace mirel_server::memory
