#include "memory/index.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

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

// The index's own layout. Version 0 is the table of an older engine, with
// neither owner tokens nor document stamps, version 1 one with a token per
// entry, version 2 one whose id table was a row table with an index beside
// it: all are dropped and rebuilt.
constexpr int kSchemaVersion = 3;
constexpr const char* kCreateTable =
    "CREATE VIRTUAL TABLE IF NOT EXISTS memory_fts USING fts5("
    " entry_id UNINDEXED, scope UNINDEXED, target_id UNINDEXED, topic UNINDEXED,"
    " body, grams, title, owner );";
constexpr const char* kCreateStamps = "CREATE TABLE IF NOT EXISTS memory_docs("
                                      " path TEXT PRIMARY KEY, size INTEGER NOT NULL,"
                                      " mtime_ns INTEGER NOT NULL, inode INTEGER NOT NULL,"
                                      " rev INTEGER NOT NULL ) WITHOUT ROWID;";
// Which rows hold an entry, for removing it by id: a plain table beside the
// full-text one, so no entry adds a term of its own to the full-text index.
// Keyed by the id itself (one b-tree, no index beside it), so a refill that
// writes it in key order only appends.
constexpr const char* kCreateIds = "CREATE TABLE IF NOT EXISTS memory_ids("
                                   " entry_id TEXT NOT NULL, row INTEGER NOT NULL,"
                                   " PRIMARY KEY (entry_id, row) ) WITHOUT ROWID;";
// The owner column carries no weight, so filters leave the ranking alone.
// memory_rank is bm25 to the last bit (see rank_function), with each row's
// length in tokens read from the index's own copy.
// FTS5 keeps the terms of the rows added in a transaction in memory and
// writes them out as a new segment each time they pass its hash size (a
// megabyte unless set); segments are then merged as they pile up.
constexpr const char* kBulkHash = "INSERT INTO memory_fts(memory_fts, rank) VALUES('hashsize', 67108864);";
constexpr const char* kUsualHash = "INSERT INTO memory_fts(memory_fts, rank) VALUES('hashsize', 1048576);";
// A term in more rows than this has its rows kept (see TermRows); at most
// this many terms are.
uint64_t common_floor(uint64_t rows) {
    return std::max<uint64_t>(64, rows / 64);
}
constexpr size_t kMostCommonTerms = 16;
// A search for several common terms scores the rows holding more than one
// of them whole while there are at most this many.
constexpr size_t kMostSharedRows = 8192;
// A query is searched by its first terms only: the match is an OR of every
// term, which the FTS5 parser builds in time that grows with the square of
// their number, and a turn's recall searches with the whole message, a
// pasted document among them. Far more than a question has.
constexpr size_t kMostQueryTerms = 512;

// The owner column's place in the table; its one token per row is left out
// of the lengths ranking divides by.
constexpr int kOwnerColumn = 7;
// The rank call: a weight per column, then (bound as ?4) the number of owner
// phrases at the start of the match expression, which ranking passes over.
constexpr const char* kScore = "memory_rank(memory_fts, 1, 1, 1, 1, 1, 1, 1, 0, ?4)";

// The columns whose sizes ranking reads beside the whole row's.
constexpr int kBodyColumn = 4;
constexpr int kGramsColumn = 5;

// A row's lengths in tokens as ranking counts them: over the text columns,
// the owner column left out. A plain text (ASCII words with punctuation at
// most at their ends, to_grams adding no term the tokenizer does not take
// from the text itself) is stored with empty grams, which would be exactly
// the body's tokens: such a row counts its body twice, as the grams column
// would.
struct RowSizes {
    uint64_t length = 0; // the row's tokens over body, grams and title
    uint64_t body = 0;
    bool plain = false; // grams left empty for a text with tokens
};
RowSizes row_sizes(uint64_t all_but_owner, uint64_t body, uint64_t grams) {
    RowSizes r;
    r.body = body;
    r.plain = grams == 0 && body > 0;
    r.length = all_but_owner + (r.plain ? body : 0);
    return r;
}

// One row's record in the table's docsize table: a varint per column. False
// for a record that does not read as varints to its last byte.
bool decode_row_sizes(const unsigned char* p, int n, RowSizes& out) {
    uint64_t all_but_owner = 0;
    uint64_t body = 0;
    uint64_t grams = 0;
    int at = 0;
    for (int column = 0; at < n; ++column) {
        uint64_t v = 0;
        for (int bytes = 0;; ++bytes) {
            if (at >= n) {
                return false;
            }
            const unsigned char byte = p[at++];
            if (bytes == 8) {
                v = (v << 8) | byte;
                break;
            }
            v = (v << 7) | (byte & 0x7f);
            if (!(byte & 0x80)) {
                break;
            }
        }
        if (column != kOwnerColumn) {
            all_but_owner += v;
        }
        if (column == kBodyColumn) {
            body = v;
        } else if (column == kGramsColumn) {
            grams = v;
        }
    }
    out = row_sizes(all_but_owner, body, grams);
    return true;
}

// The cache's form of a row's sizes: its length, the top bit set for a
// plain row; 0 when not known (or too long to keep).
constexpr uint32_t kPlainBit = 0x80000000u;
uint32_t cached_form(const RowSizes& r) {
    return r.length == 0 || r.length >= kPlainBit
               ? 0
               : static_cast<uint32_t>(r.length) | (r.plain ? kPlainBit : 0);
}

// The phrase counts and averages bm25 works out once per query.
struct RankQuery {
    int phrases = 0;
    int owner_phrases = 0; // leading phrases of the owner filter, not ranked
    double avgdl = 0;
    std::vector<double> idf;
    std::vector<double> freq;
};

int count_hit(const Fts5ExtensionApi*, Fts5Context*, void* user) {
    ++*static_cast<int64_t*>(user);
    return SQLITE_OK;
}

// Rows with larger ids are ranked with their lengths read row by row.
constexpr int64_t kMostCachedRows = int64_t{1} << 22;

std::string hex_of(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xf];
    }
    return out;
}
// One token of letters and digits per scope key, whatever the target id
// holds: "o", the scope word's first letter (b, g or t), the target id in
// hexadecimal. All keys of one scope share the prefix "o" + that letter.
std::string scope_prefix(std::string_view word) {
    return std::string("o") + word.front();
}
std::string owner_token(std::string_view word, std::string_view target) {
    return scope_prefix(word) + hex_of(target);
}

// Finalises a statement when the scope ends.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

// Where a refill is written before it replaces the index at `path`.
std::filesystem::path fresh_path_of(const std::filesystem::path& path) {
    std::filesystem::path fresh = path;
    fresh += ".refill";
    return fresh;
}

// Where a refill writes its ids beside the rows (see fill_fresh).
std::filesystem::path ids_path_of(const std::filesystem::path& path) {
    std::filesystem::path side = path;
    side += ".refill-ids";
    return side;
}

// Where the index replaced by a refill goes until its blocks are given back.
std::filesystem::path old_path_of(const std::filesystem::path& path) {
    std::filesystem::path old = path;
    old += ".old";
    return old;
}

// A connection to the index file at `path`, without SQLite's own mutex (the
// store's index mutex serialises every use).
std::expected<sqlite3*, MemoryError> index_connection(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return std::unexpected(MemoryError::io(why));
    }
    return db;
}

// Whether the file at `path` fails to read as a database, or as a sound one.
bool unreadable_database(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    rc &= 0xff;
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// Creates `path` owner-only before SQLite sees it: the index holds every
// entry's text, and SQLite gives its companion files the same permissions.
std::expected<void, MemoryError> create_owner_only(const std::filesystem::path& path, bool fresh) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (fresh ? O_EXCL : 0), 0600);
    if (fd < 0) {
        return std::unexpected(MemoryError::io("cannot open " + path.string() + ": " + std::strerror(errno)));
    }
    ::close(fd);
    return {};
}

} // namespace

namespace {

// The sizes ranking reads of the row an auxiliary function stands on, from
// its columns' token counts; the first failing call's code, else SQLITE_OK.
int measure_row(const Fts5ExtensionApi* api, Fts5Context* fts, RowSizes& out) {
    int tokens = 0, owner = 0, body = 0, grams = 0;
    int rc = api->xColumnSize(fts, -1, &tokens);
    if (rc == SQLITE_OK) {
        rc = api->xColumnSize(fts, kOwnerColumn, &owner);
    }
    if (rc == SQLITE_OK) {
        rc = api->xColumnSize(fts, kBodyColumn, &body);
    }
    if (rc == SQLITE_OK) {
        rc = api->xColumnSize(fts, kGramsColumn, &grams);
    }
    out = row_sizes(static_cast<uint64_t>(tokens - owner), static_cast<uint64_t>(body),
                    static_cast<uint64_t>(grams));
    return rc;
}

// The table's rows (at least 1, as ranking divides by it) and its average
// row length over the text columns as ranking counts them: the owner
// column left out, plain rows' bodies counted twice (`plain_body_tokens`).
int table_totals(const Fts5ExtensionApi* api, Fts5Context* fts, uint64_t plain_body_tokens,
                 sqlite3_int64& rows, double& avgdl) {
    rows = 0;
    sqlite3_int64 tokens = 0;
    sqlite3_int64 owner_tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) {
        rc = api->xColumnTotalSize(fts, -1, &tokens);
    }
    if (rc == SQLITE_OK) {
        rc = api->xColumnTotalSize(fts, kOwnerColumn, &owner_tokens);
    }
    if (rc != SQLITE_OK) {
        return rc;
    }
    if (rows <= 0) {
        rows = 1;
    }
    const sqlite3_int64 text_tokens = tokens - owner_tokens + static_cast<sqlite3_int64>(plain_body_tokens);
    avgdl = static_cast<double>(text_tokens) / static_cast<double>(rows);
    return SQLITE_OK;
}

// The length ranking reads of the row an auxiliary function stands on and
// whether its grams stand for its body: from `cache` (the index's row sizes,
// by row id) where known, else measured and kept there.
int row_length(const Fts5ExtensionApi* api, Fts5Context* fts, std::vector<uint32_t>& cache, uint64_t& length,
               bool& plain) {
    const sqlite3_int64 row = api->xRowid(fts);
    const bool held = row >= 0 && static_cast<uint64_t>(row) < cache.size();
    const uint32_t known = held ? cache[static_cast<size_t>(row)] : 0;
    if (known > 0) {
        length = known & ~kPlainBit;
        plain = (known & kPlainBit) != 0;
        return SQLITE_OK;
    }
    RowSizes sizes;
    const int rc = measure_row(api, fts, sizes);
    length = sizes.length;
    plain = sizes.plain;
    if (rc == SQLITE_OK && held) {
        cache[static_cast<size_t>(row)] = cached_form(sizes);
    }
    return rc;
}

} // namespace

void MemoryIndex::rank_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                                int n_args, sqlite3_value** args) {
    // FTS5's bm25, step by step and operation by operation the same, over
    // the table without its owner column: every score (and so every order,
    // ties included) is the one bm25 gives on a table of the text columns
    // alone. The owner column's tokens are left out of every length, and
    // the owner phrases that open a filtered match (their number is the
    // last argument) out of the sum; the row's length comes from the cache
    // when it is there, where bm25 reads it from the docsize table row by
    // row.
    auto* index = static_cast<MemoryIndex*>(api->xUserData(fts));
    const double k1 = 1.2;
    const double b = 0.75;
    auto* q = static_cast<RankQuery*>(api->xGetAuxdata(fts, 0));
    int rc = SQLITE_OK;
    if (!q) {
        auto made = std::make_unique<RankQuery>();
        made->phrases = api->xPhraseCount(fts);
        made->owner_phrases = n_args > kOwnerColumn + 1
                                  ? std::clamp(sqlite3_value_int(args[kOwnerColumn + 1]), 0, made->phrases)
                                  : 0;
        made->idf.assign(static_cast<size_t>(made->phrases), 0.0);
        made->freq.assign(static_cast<size_t>(made->phrases), 0.0);
        sqlite3_int64 rows = 0;
        rc = table_totals(api, fts, index->plain_body_tokens_, rows, made->avgdl);
        for (int i = made->owner_phrases; rc == SQLITE_OK && i < made->phrases; ++i) {
            sqlite3_int64 hits = 0;
            // A common term's rows are counted already.
            const size_t known = static_cast<size_t>(i - made->owner_phrases);
            if (known < index->known_hits_.size() && index->known_hits_[known] >= 0) {
                hits = index->known_hits_[known];
            } else {
                rc = api->xQueryPhrase(fts, i, &hits, count_hit);
            }
            if (rc == SQLITE_OK) {
                double idf = std::log((static_cast<double>(rows) - static_cast<double>(hits) + 0.5) /
                                      (static_cast<double>(hits) + 0.5));
                if (idf <= 0.0) {
                    idf = 1e-6;
                }
                made->idf[static_cast<size_t>(i)] = idf;
                // For the search to tell common terms next time.
                const size_t term = static_cast<size_t>(i - made->owner_phrases);
                if (index->phrase_hits_.size() <= term) {
                    index->phrase_hits_.resize(term + 1, 0);
                }
                index->phrase_hits_[term] = hits;
                index->phrase_rows_ = rows;
            }
        }
        if (rc == SQLITE_OK) {
            q = made.release();
            rc = api->xSetAuxdata(fts, q, [](void* p) { delete static_cast<RankQuery*>(p); });
            if (rc != SQLITE_OK) {
                q = nullptr;
            }
        }
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    // The row's length, and whether its grams stand for its body.
    uint64_t length = 0;
    bool plain = false;
    rc = row_length(api, fts, index->row_tokens_, length, plain);
    const double d = static_cast<double>(length);
    std::fill(q->freq.begin(), q->freq.end(), 0.0);
    int instances = 0;
    if (rc == SQLITE_OK) {
        rc = api->xInstCount(fts, &instances);
    }
    const double grams_weight = n_args > kGramsColumn ? sqlite3_value_double(args[kGramsColumn]) : 1.0;
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK) {
            const double w = n_args > column ? sqlite3_value_double(args[column]) : 1.0;
            q->freq[static_cast<size_t>(phrase)] += w;
            // The same term in the grams the row would hold.
            if (plain && column == kBodyColumn) {
                q->freq[static_cast<size_t>(phrase)] += grams_weight;
            }
        }
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    double score = 0.0;
    for (int i = q->owner_phrases; i < q->phrases; ++i) {
        const double f = q->freq[static_cast<size_t>(i)];
        score += q->idf[static_cast<size_t>(i)] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * d / q->avgdl)));
    }
    sqlite3_result_double(ctx, -1.0 * score);
}

void MemoryIndex::owner_tokens_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                                        int, sqlite3_value**) {
    // The table's rows, the tokens of its owner column and all its tokens,
    // as "rows owner all".
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    sqlite3_int64 all = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) {
        rc = api->xColumnTotalSize(fts, kOwnerColumn, &tokens);
    }
    if (rc == SQLITE_OK) {
        rc = api->xColumnTotalSize(fts, -1, &all);
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    const std::string both = std::to_string(rows) + " " + std::to_string(tokens) + " " + std::to_string(all);
    sqlite3_result_text(ctx, both.c_str(), static_cast<int>(both.size()), SQLITE_TRANSIENT);
}

std::expected<void, MemoryError> MemoryIndex::load_row_tokens() {
    if (row_tokens_loaded_) {
        return {};
    }
    // One pass over the lengths FTS5 keeps per row; rows added later are
    // filled in by the rank function as it meets them.
    Stmt max;
    if (sqlite3_prepare_v2(db_, "SELECT max(id) FROM memory_fts_docsize", -1, &max.s, nullptr) != SQLITE_OK ||
        sqlite3_step(max.s) != SQLITE_ROW) {
        return std::unexpected(db_error());
    }
    const int64_t top = sqlite3_column_int64(max.s, 0);
    row_tokens_.clear();
    row_tokens_.assign(static_cast<size_t>(std::clamp<int64_t>(top + 1, 0, kMostCachedRows) + 1024), 0);
    Stmt all;
    if (sqlite3_prepare_v2(db_, "SELECT id, sz FROM memory_fts_docsize", -1, &all.s, nullptr) != SQLITE_OK) {
        return std::unexpected(db_error());
    }
    int rc;
    uint64_t plain_body = 0;
    while ((rc = sqlite3_step(all.s)) == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(all.s, 0);
        RowSizes sizes;
        const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(all.s, 1));
        if (!blob || !decode_row_sizes(blob, sqlite3_column_bytes(all.s, 1), sizes)) {
            row_tokens_.clear();
            return std::unexpected(MemoryError::io("the index holds a row length it cannot read"));
        }
        plain_body += sizes.plain ? sizes.body : 0;
        if (id >= 0 && static_cast<uint64_t>(id) < row_tokens_.size()) {
            row_tokens_[static_cast<size_t>(id)] = cached_form(sizes);
        }
    }
    if (rc != SQLITE_DONE) {
        row_tokens_.clear();
        return std::unexpected(db_error());
    }
    plain_body_tokens_ = plain_body;
    row_tokens_loaded_ = true;
    return {};
}

void MemoryIndex::forget_row_tokens() {
    row_tokens_.clear();
    row_tokens_loaded_ = false;
    plain_body_tokens_ = 0;
    common_.clear();
}

std::expected<MemoryIndex::RowSizesOf, MemoryError> MemoryIndex::sizes_of_row(int64_t row) {
    auto stmt = cached(sizes_stmt_, "SELECT sz FROM memory_fts_docsize WHERE id = ?1");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    sqlite3_bind_int64(*stmt, 1, row);
    const int rc = sqlite3_step(*stmt);
    RowSizes sizes;
    bool read = false;
    if (rc == SQLITE_ROW) {
        const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(*stmt, 0));
        read = blob && decode_row_sizes(blob, sqlite3_column_bytes(*stmt, 0), sizes);
    }
    sqlite3_reset(*stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return std::unexpected(db_error());
    }
    if (rc == SQLITE_ROW && !read) {
        return std::unexpected(MemoryError::io("the index holds a row length it cannot read"));
    }
    return RowSizesOf{sizes.plain ? sizes.body : 0, cached_form(sizes)};
}

std::string to_grams(std::string_view text, size_t most_terms) {
    std::string out;
    size_t terms = 0;
    auto add = [&](std::string_view term) {
        if (!out.empty()) {
            out += ' ';
        }
        out += term;
        ++terms;
    };
    size_t at = 0;
    for (std::string_view raw = text::next_white_space_piece(text, at); !raw.empty() && terms < most_terms;
         raw = text::next_white_space_piece(text, at)) {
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
        for (size_t i = 0; i + 1 < chars.size() && terms < most_terms; ++i) {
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

bool needs_grams(std::string_view text) {
    // Nearly every text is ASCII: then every byte outside letters, digits
    // and white space is ASCII punctuation, which needs grams only between
    // two letters or digits of one word.
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (is_ascii_alnum(c) || c == ' ' || (c >= 9 && c <= 13)) {
                continue;
            }
            // Punctuation (or a control character): inside a word when a
            // letter or digit stands on both sides within the word.
            auto word_char = [](unsigned char d) { return d > ' ' && d != 127; };
            size_t l = i;
            while (l > 0 && word_char(static_cast<unsigned char>(text[l - 1])) &&
                   !is_ascii_alnum(static_cast<unsigned char>(text[l - 1]))) {
                --l;
            }
            size_t r = i;
            while (r + 1 < text.size() && word_char(static_cast<unsigned char>(text[r + 1])) &&
                   !is_ascii_alnum(static_cast<unsigned char>(text[r + 1]))) {
                ++r;
            }
            if (!is_ascii_punct(c) ||
                (l > 0 && is_ascii_alnum(static_cast<unsigned char>(text[l - 1])) && r + 1 < text.size() &&
                 is_ascii_alnum(static_cast<unsigned char>(text[r + 1])))) {
                return true;
            }
        }
        return false;
    }
    for (std::string_view word : text::split_white_space(text)) {
        size_t from = 0;
        size_t to = word.size();
        while (from < to && is_ascii_punct(static_cast<unsigned char>(word[from]))) {
            ++from;
        }
        while (to > from && is_ascii_punct(static_cast<unsigned char>(word[to - 1]))) {
            --to;
        }
        for (size_t i = from; i < to; ++i) {
            if (!is_ascii_alnum(static_cast<unsigned char>(word[i]))) {
                return true;
            }
        }
    }
    return false;
}

namespace {
DocStamp stamp_from(const struct stat& st) {
    return DocStamp{true, static_cast<int64_t>(st.st_size),
                    static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    static_cast<uint64_t>(st.st_ino)};
}
} // namespace

DocStamp stamp_of(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? stamp_from(st) : DocStamp{};
}

DocStamp stamp_of(int dir_fd, const char* name) {
    struct stat st {};
    return ::fstatat(dir_fd, name, &st, 0) == 0 ? stamp_from(st) : DocStamp{};
}

std::expected<std::unique_ptr<MemoryIndex>, MemoryError>
MemoryIndex::open(const std::filesystem::path& root) {
    // SQLite's allocation statistics take a global mutex around every
    // allocation; nothing here reads them. Only possible before SQLite's
    // first use in the process, and harmless to ask for later.
    static const bool quiet_allocator = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)quiet_allocator;
    auto path = root / ".index.sqlite";
    // A refill cut short by a crash leaves its unfinished file behind, or
    // the index it replaced.
    ::unlink(fresh_path_of(path).c_str());
    ::unlink(ids_path_of(path).c_str());
    ::unlink(old_path_of(path).c_str());
    auto opened = open_file(path);
    if (opened || !unreadable_database(path)) {
        return opened;
    }
    // The index is made from the documents: a file that does not read as a
    // database (a refill that had not reached the disk when the machine
    // went down) is replaced by an empty one, which the open then refills.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::path companion = path;
        companion += suffix;
        ::unlink(companion.c_str());
    }
    return open_file(path);
}

std::expected<std::unique_ptr<MemoryIndex>, MemoryError>
MemoryIndex::open_file(const std::filesystem::path& path) {
    if (auto made = create_owner_only(path, false); !made) {
        return std::unexpected(made.error());
    }
    auto connected = index_connection(path);
    if (!connected) {
        return std::unexpected(connected.error());
    }
    sqlite3* db = *connected;
    std::unique_ptr<MemoryIndex> index(new MemoryIndex(path, db));
    if (auto ready = index->prepare_connection(); !ready) {
        return std::unexpected(ready.error());
    }
    int version = -1;
    {
        // Finalised before the tables change: an open statement locks them.
        Stmt read;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &read.s, nullptr) != SQLITE_OK ||
            sqlite3_step(read.s) != SQLITE_ROW) {
            return std::unexpected(index->db_error());
        }
        version = sqlite3_column_int(read.s, 0);
    }
    // Tables made here are empty, with no stamps, so the open refills them
    // anyway: made without syncs (a lost one is made again at the next
    // open), which for a new file also spares the sync of the folder.
    auto unsynced = [&](const std::function<std::expected<void, MemoryError>()>& body) {
        if (auto off = index->exec("PRAGMA synchronous=OFF"); !off) {
            return off;
        }
        auto made = index->in_transaction(body);
        auto normal = index->exec("PRAGMA synchronous=NORMAL");
        return made ? normal : made;
    };
    if (version != kSchemaVersion) {
        auto made = unsynced([&]() -> std::expected<void, MemoryError> {
            if (auto d = index->exec("DROP TABLE IF EXISTS memory_fts; DROP TABLE IF EXISTS memory_docs;"
                                     "DROP TABLE IF EXISTS memory_ids;");
                !d) {
                return d;
            }
            if (auto c = index->exec(kCreateTable); !c) {
                return c;
            }
            if (auto c = index->exec(kCreateStamps); !c) {
                return c;
            }
            if (auto c = index->exec(kCreateIds); !c) {
                return c;
            }
            return index->exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        });
        if (!made) {
            return std::unexpected(made.error());
        }
    } else {
        // A file whose tables went missing gets them back, empty and with
        // no stamps, so the open rebuilds.
        int tables = 0;
        {
            Stmt count;
            if (sqlite3_prepare_v2(
                    db,
                    "SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'index') AND name IN"
                    " ('memory_fts', 'memory_docs', 'memory_ids')",
                    -1, &count.s, nullptr) != SQLITE_OK ||
                sqlite3_step(count.s) != SQLITE_ROW) {
                return std::unexpected(index->db_error());
            }
            tables = sqlite3_column_int(count.s, 0);
        }
        if (tables != 3) {
            auto made = unsynced([&]() -> std::expected<void, MemoryError> {
                for (const char* sql :
                     {kCreateTable, kCreateStamps, kCreateIds, "DELETE FROM memory_docs;"}) {
                    if (auto c = index->exec(sql); !c) {
                        return c;
                    }
                }
                return {};
            });
            if (!made) {
                return std::unexpected(made.error());
            }
        }
    }
    return index;
}

std::expected<void, MemoryError> MemoryIndex::prepare_connection() {
    fts5_api* fts = nullptr;
    {
        Stmt get;
        if (sqlite3_prepare_v2(db_, "SELECT fts5(?1)", -1, &get.s, nullptr) != SQLITE_OK) {
            return std::unexpected(db_error());
        }
        sqlite3_bind_pointer(get.s, 1, static_cast<void*>(&fts), "fts5_api_ptr", nullptr);
        sqlite3_step(get.s);
    }
    if (!fts ||
        fts->xCreateFunction(fts, "memory_rank", this, &MemoryIndex::rank_function, nullptr) != SQLITE_OK ||
        fts->xCreateFunction(fts, "memory_freq", this, &MemoryIndex::freq_function, nullptr) != SQLITE_OK ||
        fts->xCreateFunction(fts, "memory_collect", this, &MemoryIndex::collect_function, nullptr) !=
            SQLITE_OK ||
        fts->xCreateFunction(fts, "memory_owner_tokens", nullptr, &owner_tokens_function, nullptr) !=
            SQLITE_OK) {
        return std::unexpected(MemoryError::io("cannot register the rank function"));
    }
    // The documents are the truth and the stamps make any lost change show
    // at the next open, so a lost last transaction costs only a rebuild;
    // NORMAL still keeps the file sound. Reads go through a mapping of the
    // file rather than copies into SQLite's small page cache, which a
    // search of a large index would otherwise keep refilling by read calls.
    // The switch into write-ahead logging rewrites the file's first page;
    // unsynced, so that a file just refilled is not flushed to the disk
    // whole before the open goes on.
    return exec("PRAGMA synchronous=OFF;"
                "PRAGMA journal_mode=WAL;"
                "PRAGMA synchronous=NORMAL;"
                "PRAGMA mmap_size=268435456;");
}

void MemoryIndex::finalize_statements() {
    for (sqlite3_stmt** slot :
         {&insert_stmt_, &delete_stmt_, &delete_ids_stmt_, &insert_id_stmt_, &fetch_stmt_, &stamp_get_stmt_,
          &stamp_put_stmt_, &stamp_drop_stmt_, &rank_stmt_, &sizes_stmt_, &rows_stmt_, &term_stmt_,
          &term_row_stmt_, &stats_stmt_, &scan_stmt_, &begin_stmt_, &commit_stmt_}) {
        sqlite3_finalize(*slot);
        *slot = nullptr;
    }
}

MemoryIndex::~MemoryIndex() {
    finalize_statements();
    sqlite3_close(db_);
}

MemoryError MemoryIndex::db_error() const {
    // No connection only after a refill whose file could not be opened.
    return MemoryError::io(db_ ? sqlite3_errmsg(db_) : "the index is not open");
}

std::expected<void, MemoryError> MemoryIndex::exec(const char* sql) {
    if (!db_) {
        return std::unexpected(db_error());
    }
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string why = msg ? msg : sqlite3_errmsg(db_);
        sqlite3_free(msg);
        return std::unexpected(MemoryError::io(why));
    }
    return {};
}

std::expected<void, MemoryError>
MemoryIndex::in_transaction(const std::function<std::expected<void, MemoryError>()>& body) {
    if (batch_depth_ > 0) {
        return body();
    }
    if (auto begun = exec("BEGIN IMMEDIATE"); !begun) {
        return begun;
    }
    auto done = body();
    if (done) {
        done = exec("COMMIT");
    }
    if (!done) {
        exec("ROLLBACK");
        // The lengths kept of the rows followed the changes rolled back.
        forget_row_tokens();
    }
    return done;
}

std::expected<void, MemoryError>
MemoryIndex::batch(const std::function<std::expected<void, MemoryError>()>& body) {
    auto done = in_transaction([&]() -> std::expected<void, MemoryError> {
        ++batch_depth_;
        auto r = body();
        --batch_depth_;
        return r;
    });
    if (!done) {
        // Rolled back, stamps and all: nothing may vouch for the rows until
        // the next refill.
        stamps_void_ = true;
        drop_stamps();
    }
    return done;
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

std::expected<void, MemoryError> MemoryIndex::drop_stamps() {
    return exec("DELETE FROM memory_docs");
}

std::expected<void, MemoryError> MemoryIndex::clear() {
    // Dropping and creating costs nothing per row, where a DELETE would
    // take every old row's terms out one by one.
    finalize_statements();
    forget_row_tokens();
    return in_transaction([&]() -> std::expected<void, MemoryError> {
        if (auto d = exec("DROP TABLE IF EXISTS memory_fts; DROP TABLE IF EXISTS memory_ids;"); !d) {
            return d;
        }
        if (auto c = exec(kCreateTable); !c) {
            return c;
        }
        if (auto c = exec(kCreateIds); !c) {
            return c;
        }
        return drop_stamps();
    });
}

std::expected<void, MemoryError> MemoryIndex::delete_rows(std::string_view entry_id) {
    if (row_tokens_loaded_) {
        auto rows = cached(rows_stmt_, "SELECT row FROM memory_ids WHERE entry_id = ?1");
        if (!rows) {
            return std::unexpected(rows.error());
        }
        bind_text(*rows, 1, entry_id);
        std::vector<int64_t> ids;
        int rc;
        while ((rc = sqlite3_step(*rows)) == SQLITE_ROW) {
            ids.push_back(sqlite3_column_int64(*rows, 0));
        }
        sqlite3_reset(*rows);
        if (rc != SQLITE_DONE) {
            return std::unexpected(db_error());
        }
        for (int64_t row : ids) {
            auto sizes = sizes_of_row(row);
            if (!sizes) {
                return std::unexpected(sizes.error());
            }
            plain_body_tokens_ -= std::min(plain_body_tokens_, sizes->plain_body);
            if (row >= 0 && static_cast<uint64_t>(row) < row_tokens_.size()) {
                row_tokens_[static_cast<size_t>(row)] = 0;
            }
            if (sizes->cached == 0) {
                common_.clear();
            } else {
                note_row_dropped(row, sizes->cached & ~kPlainBit);
            }
        }
    }
    for (auto [slot, sql] :
         {std::pair{&delete_stmt_,
                    "DELETE FROM memory_fts WHERE rowid IN (SELECT row FROM memory_ids WHERE entry_id = ?1)"},
          std::pair{&delete_ids_stmt_, "DELETE FROM memory_ids WHERE entry_id = ?1"}}) {
        auto stmt = cached(*slot, sql);
        if (!stmt) {
            return std::unexpected(stmt.error());
        }
        bind_text(*stmt, 1, entry_id);
        int rc = sqlite3_step(*stmt);
        sqlite3_reset(*stmt);
        if (rc != SQLITE_DONE) {
            return std::unexpected(db_error());
        }
    }
    return {};
}

std::expected<void, MemoryError> MemoryIndex::note_change(const DocChange& change) {
    if (stamps_void_) {
        return {};
    }
    auto get = cached(stamp_get_stmt_, "SELECT size, mtime_ns, inode FROM memory_docs WHERE path = ?1");
    if (!get) {
        return std::unexpected(get.error());
    }
    bind_text(*get, 1, change.path_rel);
    DocStamp held;
    int rc = sqlite3_step(*get);
    if (rc == SQLITE_ROW) {
        held = DocStamp{true, sqlite3_column_int64(*get, 0), sqlite3_column_int64(*get, 1),
                        static_cast<uint64_t>(sqlite3_column_int64(*get, 2))};
    } else if (rc != SQLITE_DONE) {
        sqlite3_reset(*get);
        return std::unexpected(db_error());
    }
    sqlite3_reset(*get);
    if (!change.before || held != *change.before || !change.after.exists) {
        // The rows may not be the document's as it was: the stamp no longer
        // vouches for them.
        auto drop = cached(stamp_drop_stmt_, "DELETE FROM memory_docs WHERE path = ?1");
        if (!drop) {
            return std::unexpected(drop.error());
        }
        bind_text(*drop, 1, change.path_rel);
        rc = sqlite3_step(*drop);
        sqlite3_reset(*drop);
        return rc == SQLITE_DONE ? std::expected<void, MemoryError>{} : std::unexpected(db_error());
    }
    auto put = cached(stamp_put_stmt_, "INSERT OR REPLACE INTO memory_docs (path, size, mtime_ns, inode, rev)"
                                       " VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!put) {
        return std::unexpected(put.error());
    }
    bind_text(*put, 1, change.path_rel);
    sqlite3_bind_int64(*put, 2, change.after.size);
    sqlite3_bind_int64(*put, 3, change.after.mtime_ns);
    sqlite3_bind_int64(*put, 4, static_cast<int64_t>(change.after.inode));
    sqlite3_bind_int64(*put, 5, static_cast<int64_t>(change.rev));
    rc = sqlite3_step(*put);
    sqlite3_reset(*put);
    return rc == SQLITE_DONE ? std::expected<void, MemoryError>{} : std::unexpected(db_error());
}

std::expected<void, MemoryError> MemoryIndex::remove(std::string_view entry_id, const DocChange* change) {
    auto done = in_transaction([&]() -> std::expected<void, MemoryError> {
        if (auto d = delete_rows(entry_id); !d) {
            return d;
        }
        return change ? note_change(*change) : std::expected<void, MemoryError>{};
    });
    if (!done && change) {
        // The change is on disk but not here: nothing may vouch for the
        // rows until the next refill.
        stamps_void_ = true;
        drop_stamps();
    }
    return done;
}

std::expected<void, MemoryError> MemoryIndex::insert_row(const ScopeKey& key,
                                                         const std::optional<std::string>& topic,
                                                         const MemoryEntry& entry, std::string_view title) {
    auto stmt = cached(insert_stmt_,
                       "INSERT INTO memory_fts (entry_id, scope, target_id, topic, body, grams, title, owner)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    // A plain text's grams would be its own tokens again: they are left
    // empty, and ranking counts the body in their place (see row_sizes).
    const std::string grams = needs_grams(entry.text) ? to_grams(entry.text) : std::string();
    // Consecutive rows mostly come from one document: its owner token and
    // title terms are made once.
    const char* word = scope_word(key.scope);
    if (last_owner_.scope != key.scope || last_owner_.target != key.target_id || last_owner_.title != title) {
        last_owner_ = {key.scope, key.target_id, std::string(title), owner_token(word, key.target_id),
                       to_grams(title)};
    }
    const std::string empty;
    bind_text(*stmt, 1, entry.id);
    bind_text(*stmt, 2, word);
    bind_text(*stmt, 3, key.target_id);
    bind_text(*stmt, 4, topic ? *topic : empty);
    bind_text(*stmt, 5, entry.text);
    bind_text(*stmt, 6, grams);
    bind_text(*stmt, 7, last_owner_.title_grams);
    bind_text(*stmt, 8, last_owner_.token);
    int rc = sqlite3_step(*stmt);
    sqlite3_reset(*stmt);
    if (rc != SQLITE_DONE) {
        return std::unexpected(db_error());
    }
    const int64_t row = sqlite3_last_insert_rowid(db_);
    // A row id can come back after the row that had it went: its cached
    // length is the old row's.
    if (row_tokens_loaded_ && row >= 0 && row < kMostCachedRows &&
        static_cast<uint64_t>(row) >= row_tokens_.size()) {
        row_tokens_.resize(static_cast<size_t>(row) + 1024, 0);
    }
    if (row >= 0 && static_cast<uint64_t>(row) < row_tokens_.size()) {
        row_tokens_[static_cast<size_t>(row)] = 0;
    }
    if (row_tokens_loaded_) {
        // Ranking's total of plain bodies follows every row in and out.
        auto sizes = sizes_of_row(row);
        if (!sizes) {
            return std::unexpected(sizes.error());
        }
        plain_body_tokens_ += sizes->plain_body;
        if (row >= 0 && static_cast<uint64_t>(row) < row_tokens_.size()) {
            row_tokens_[static_cast<size_t>(row)] = sizes->cached;
        }
        if (!common_.empty() && (sizes->cached == 0 || !note_row_added(row))) {
            common_.clear(); // read again at the next search
        }
    }
    if (refill_ids_) {
        refill_ids_->rows.push_back({refill_ids_->text.size(), entry.id.size(), row});
        refill_ids_->text += entry.id;
        return {};
    }
    auto id = cached(insert_id_stmt_, "INSERT INTO memory_ids (entry_id, row) VALUES (?1, ?2)");
    if (!id) {
        return std::unexpected(id.error());
    }
    bind_text(*id, 1, entry.id);
    sqlite3_bind_int64(*id, 2, row);
    rc = sqlite3_step(*id);
    sqlite3_reset(*id);
    if (rc != SQLITE_DONE) {
        return std::unexpected(db_error());
    }
    return {};
}

MemoryIndex::DocRows::DocRows(const ScopeKey& key, const std::optional<std::string>& topic,
                              std::string_view title)
    : scope_(key.scope), target_(key.target_id), topic_(topic ? *topic : std::string()),
      title_grams_(to_grams(title)), owner_(owner_token(scope_word(key.scope), key.target_id)) {}

void MemoryIndex::DocRows::add(const MemoryEntry& entry) {
    Row r;
    r.id = bytes_.size();
    r.id_size = entry.id.size();
    bytes_ += entry.id;
    r.body = bytes_.size();
    r.body_size = entry.text.size();
    bytes_ += entry.text;
    r.grams = bytes_.size();
    // As insert_row: a plain text's grams are left empty.
    if (needs_grams(entry.text)) {
        bytes_ += to_grams(entry.text);
    }
    r.grams_size = bytes_.size() - r.grams;
    rows_.push_back(r);
}

std::expected<void, MemoryError> MemoryIndex::Insert::operator()(const ScopeKey& key,
                                                                 const std::optional<std::string>& topic,
                                                                 const MemoryEntry& entry,
                                                                 std::string_view title) const {
    return index_.insert_row(key, topic, entry, title);
}

std::expected<void, MemoryError> MemoryIndex::Insert::operator()(const DocRows& doc) const {
    return index_.insert_doc_rows(doc);
}

std::expected<void, MemoryError> MemoryIndex::insert_doc_rows(const DocRows& doc) {
    // Only inside a refill, into a table made afresh: no lengths are kept
    // yet and the ids are gathered for write_ids.
    auto stmt = cached(insert_stmt_,
                       "INSERT INTO memory_fts (entry_id, scope, target_id, topic, body, grams, title, owner)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    // The document's own values are bound once; a reset keeps them.
    bind_text(*stmt, 2, scope_word(doc.scope_));
    bind_text(*stmt, 3, doc.target_);
    bind_text(*stmt, 4, doc.topic_);
    bind_text(*stmt, 7, doc.title_grams_);
    bind_text(*stmt, 8, doc.owner_);
    for (const DocRows::Row& r : doc.rows_) {
        const std::string_view id = doc.at(r.id, r.id_size);
        bind_text(*stmt, 1, id);
        bind_text(*stmt, 5, doc.at(r.body, r.body_size));
        bind_text(*stmt, 6, doc.at(r.grams, r.grams_size));
        const int rc = sqlite3_step(*stmt);
        sqlite3_reset(*stmt);
        if (rc != SQLITE_DONE) {
            return std::unexpected(db_error());
        }
        const int64_t row = sqlite3_last_insert_rowid(db_);
        refill_ids_->rows.push_back({refill_ids_->text.size(), id.size(), row});
        refill_ids_->text += id;
    }
    if (ids_writer_) {
        hand_over_ids();
    }
    return {};
}

std::expected<void, MemoryError> MemoryIndex::upsert(const ScopeKey& key,
                                                     const std::optional<std::string>& topic,
                                                     const MemoryEntry& entry, std::string_view title,
                                                     const DocChange* change) {
    auto done = in_transaction([&]() -> std::expected<void, MemoryError> {
        if (auto d = delete_rows(entry.id); !d) {
            return d;
        }
        if (auto i = insert_row(key, topic, entry, title); !i) {
            return i;
        }
        return change ? note_change(*change) : std::expected<void, MemoryError>{};
    });
    if (!done && change) {
        stamps_void_ = true;
        drop_stamps();
    }
    return done;
}

class MemoryIndex::IdsWriter {
public:
    explicit IdsWriter(std::filesystem::path path) : path_(std::move(path)) {
        ::unlink(path_.c_str());
        if (create_owner_only(path_, true)) {
            thread_ = std::thread([this] { run(); });
        }
    }
    ~IdsWriter() {
        finish();
        ::unlink(path_.c_str());
    }
    IdsWriter(const IdsWriter&) = delete;
    IdsWriter& operator=(const IdsWriter&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A document's ids, no longer changed by the caller.
    void hand_over(RefillIds&& ids) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            chunks_.push_back(std::move(ids));
        }
        changed_.notify_one();
    }
    // Waits until every id handed over is in the side file and the file is
    // closed. False when it is not whole.
    bool finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
        }
        return written_;
    }
    // Every id handed over; read only after finish().
    const std::deque<RefillIds>& chunks() const { return chunks_; }

private:
    void run() {
        auto connected = index_connection(path_);
        if (!connected) {
            return;
        }
        sqlite3* db = *connected;
        sqlite3_stmt* insert = nullptr;
        bool ok =
            sqlite3_exec(db,
                         "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                         "PRAGMA cache_size=-65536; BEGIN;",
                         nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, kCreateIds, nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO memory_ids (entry_id, row) VALUES (?1, ?2)", -1, &insert,
                               nullptr) == SQLITE_OK;
        for (size_t next = 0; ok;) {
            const RefillIds* chunk = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return done_ || next < chunks_.size(); });
                if (next == chunks_.size()) {
                    break;
                }
                chunk = &chunks_[next++]; // a deque keeps it in place
            }
            const std::string_view text = chunk->text;
            for (const RefillIds::Row& r : chunk->rows) {
                bind_text(insert, 1, text.substr(r.at, r.size));
                sqlite3_bind_int64(insert, 2, r.row);
                ok = sqlite3_step(insert) == SQLITE_DONE;
                sqlite3_reset(insert);
                if (!ok) {
                    break;
                }
            }
        }
        sqlite3_finalize(insert);
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        written_ = sqlite3_close(db) == SQLITE_OK && ok;
    }

    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<RefillIds> chunks_;
    bool done_ = false;
    bool written_ = false; // set by the thread before it ends
    std::thread thread_;
};

std::expected<void, MemoryError>
MemoryIndex::replace_all(const std::function<std::expected<void, MemoryError>(const Insert&)>& fill,
                         const std::vector<DocFile>* docs) {
    // The refill is written into a file of its own beside the index, with
    // no journal, no syncs and no other reader, and moved into place once
    // whole: a crash in the middle leaves the old index (the unfinished
    // file is removed at the next open), and a failed refill changes
    // nothing. The index can always be made again from the documents, so
    // it need not reach the disk before the open goes on: a lost refill
    // leaves stamps that no longer match, and is made again.
    const std::filesystem::path fresh = fresh_path_of(path_);
    ::unlink(fresh.c_str());
    if (auto made = create_owner_only(fresh, true); !made) {
        return made;
    }
    auto connected = index_connection(fresh);
    if (!connected) {
        ::unlink(fresh.c_str());
        return std::unexpected(connected.error());
    }
    finalize_statements();
    forget_row_tokens();
    sqlite3* const live = db_;
    db_ = *connected;
    auto built = fill_fresh(fill, docs);
    finalize_statements();
    const int closed = sqlite3_close(db_);
    db_ = live;
    if (!built || closed != SQLITE_OK) {
        ::unlink(fresh.c_str());
        return built ? std::unexpected(MemoryError::io("cannot close the refilled index")) : built;
    }
    return swap_in(fresh);
}

std::expected<void, MemoryError>
MemoryIndex::fill_fresh(const std::function<std::expected<void, MemoryError>(const Insert&)>& fill,
                        const std::vector<DocFile>* docs) {
    // A page cache large enough that the load never spills, temporary
    // b-trees in memory, and FTS5's pending terms flushed once at the end
    // rather than every megabyte, so the table is written as one segment
    // with no merging on the way.
    if (auto set = exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                        "PRAGMA cache_size=-262144; PRAGMA temp_store=MEMORY;");
        !set) {
        return set;
    }
    if (auto begun = exec("BEGIN"); !begun) {
        return begun;
    }
    for (const char* sql : {kCreateTable, kCreateStamps, kCreateIds}) {
        if (auto c = exec(sql); !c) {
            return c;
        }
    }
    if (auto c = exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";" + kBulkHash).c_str());
        !c) {
        return c;
    }
    // The ids are gathered while the rows go in. A thread of their own
    // writes each document's into a side file while the next rows go in;
    // the id table is then copied from it whole, which costs far less here
    // than inserting every id, even in order (see copy_ids).
    IdsWriter writer(ids_path_of(path_));
    RefillIds ids;
    refill_ids_ = &ids;
    ids_writer_ = &writer;
    auto filled = fill(Insert(*this));
    hand_over_ids();
    refill_ids_ = nullptr;
    ids_writer_ = nullptr;
    if (!filled) {
        return filled;
    }
    if (docs) {
        Stmt put;
        if (sqlite3_prepare_v2(db_,
                               "INSERT OR REPLACE INTO memory_docs (path, size, mtime_ns, inode, rev)"
                               " VALUES (?1, ?2, ?3, ?4, 0)",
                               -1, &put.s, nullptr) != SQLITE_OK) {
            return std::unexpected(db_error());
        }
        for (const DocFile& doc : *docs) {
            sqlite3_reset(put.s);
            bind_text(put.s, 1, doc.path_rel);
            sqlite3_bind_int64(put.s, 2, doc.stamp.size);
            sqlite3_bind_int64(put.s, 3, doc.stamp.mtime_ns);
            sqlite3_bind_int64(put.s, 4, static_cast<int64_t>(doc.stamp.inode));
            if (sqlite3_step(put.s) != SQLITE_DONE) {
                return std::unexpected(db_error());
            }
        }
    }
    // Later changes are a few rows each: FTS5's usual flush size again.
    if (auto c = exec(kUsualHash); !c) {
        return c;
    }
    if (auto c = exec("COMMIT"); !c) {
        return c;
    }
    return copy_ids(writer);
}

void MemoryIndex::hand_over_ids() {
    if (ids_writer_ && refill_ids_ && !refill_ids_->rows.empty()) {
        ids_writer_->hand_over(std::move(*refill_ids_));
        *refill_ids_ = RefillIds();
    }
}

std::expected<void, MemoryError> MemoryIndex::copy_ids(IdsWriter& writer) {
    if (writer.finish()) {
        // Into an empty table of the same layout, SQLite copies the side
        // table's records as they are, appending each, where an insert
        // would look up its place first.
        Stmt attach;
        bool attached =
            sqlite3_prepare_v2(db_, "ATTACH DATABASE ?1 AS refill_ids", -1, &attach.s, nullptr) == SQLITE_OK;
        if (attached) {
            sqlite3_bind_text(attach.s, 1, writer.path().c_str(), -1, SQLITE_TRANSIENT);
            attached = sqlite3_step(attach.s) == SQLITE_DONE;
        }
        if (attached) {
            auto copied =
                exec("BEGIN; INSERT INTO main.memory_ids SELECT * FROM refill_ids.memory_ids; COMMIT;");
            if (!copied) {
                exec("ROLLBACK");
            }
            // Left attached only until the refill's connection closes.
            exec("DETACH DATABASE refill_ids");
            if (copied) {
                return {};
            }
        }
    }
    // The side file is not whole (a full disk, say): the ids are written
    // here, in key order.
    RefillIds all;
    for (const RefillIds& chunk : writer.chunks()) {
        for (const RefillIds::Row& r : chunk.rows) {
            all.rows.push_back({all.text.size(), r.size, r.row});
            all.text.append(chunk.text, r.at, r.size);
        }
    }
    if (auto begun = exec("BEGIN"); !begun) {
        return begun;
    }
    if (auto written = write_ids(all); !written) {
        exec("ROLLBACK");
        return written;
    }
    return exec("COMMIT");
}

std::expected<void, MemoryError> MemoryIndex::write_ids(RefillIds& ids) {
    const std::string_view text = ids.text;
    auto id_of = [&](const RefillIds::Row& r) { return text.substr(r.at, r.size); };
    // Ids share a long beginning ("mem_" and the high digits of their
    // time): each is keyed by its next sixteen bytes past the part all
    // share, so that most comparisons are of numbers; sixteen, as one id of
    // another time (an entry added by hand, say) shortens the shared part
    // to a few bytes. Ties compare the rest.
    size_t shared = ids.rows.empty() ? 0 : ids.rows.front().size;
    for (const RefillIds::Row& r : ids.rows) {
        const std::string_view first = id_of(ids.rows.front());
        const std::string_view id = id_of(r);
        size_t n = 0;
        const size_t most = std::min(shared, id.size());
        while (n < most && id[n] == first[n]) {
            ++n;
        }
        shared = n;
    }
    for (RefillIds::Row& r : ids.rows) {
        const std::string_view id = id_of(r);
        for (size_t half = 0; half < 2; ++half) {
            uint64_t key = 0;
            for (size_t i = 0; i < 8; ++i) {
                const size_t at = shared + 8 * half + i;
                key = (key << 8) | (at < id.size() ? static_cast<unsigned char>(id[at]) : 0u);
            }
            r.key[half] = key;
        }
    }
    std::sort(ids.rows.begin(), ids.rows.end(), [&](const RefillIds::Row& x, const RefillIds::Row& y) {
        if (x.key[0] != y.key[0]) {
            return x.key[0] < y.key[0];
        }
        if (x.key[1] != y.key[1]) {
            return x.key[1] < y.key[1];
        }
        const int order = id_of(x).compare(id_of(y));
        return order < 0 || (order == 0 && x.row < y.row);
    });
    // Many rows to a statement: the work per row is then the table's own.
    constexpr size_t kPerStatement = 64;
    std::string sql = "INSERT INTO memory_ids (entry_id, row) VALUES (?, ?)";
    for (size_t i = 1; i < kPerStatement; ++i) {
        sql += ", (?, ?)";
    }
    Stmt many;
    Stmt one;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &many.s, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, "INSERT INTO memory_ids (entry_id, row) VALUES (?1, ?2)", -1, &one.s,
                           nullptr) != SQLITE_OK) {
        return std::unexpected(db_error());
    }
    size_t at = 0;
    while (at < ids.rows.size()) {
        const size_t n = ids.rows.size() - at >= kPerStatement ? kPerStatement : 1;
        sqlite3_stmt* stmt = n == kPerStatement ? many.s : one.s;
        sqlite3_reset(stmt);
        for (size_t k = 0; k < n; ++k) {
            const RefillIds::Row& r = ids.rows[at + k];
            bind_text(stmt, static_cast<int>(2 * k + 1), id_of(r));
            sqlite3_bind_int64(stmt, static_cast<int>(2 * k + 2), r.row);
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            return std::unexpected(db_error());
        }
        at += n;
    }
    return {};
}

std::expected<void, MemoryError> MemoryIndex::swap_in(const std::filesystem::path& fresh) {
    // The old connection is closed first, which folds its write-ahead log
    // into the old file and removes it: a log left beside the new file
    // would be read as the new file's. Unsynced, as the file is replaced.
    exec("PRAGMA synchronous=OFF");
    if (sqlite3_close(db_) != SQLITE_OK) {
        ::unlink(fresh.c_str());
        return std::unexpected(db_error());
    }
    db_ = nullptr;
    std::filesystem::path wal = path_;
    wal += "-wal";
    std::filesystem::path shm = path_;
    shm += "-shm";
    ::unlink(wal.c_str());
    ::unlink(shm.c_str());
    // Both files move to free names: a rename over the old file would make
    // the file system write the new one out to the disk first. The old
    // file's blocks are given back on a thread of their own.
    const std::filesystem::path old = old_path_of(path_);
    std::optional<MemoryError> failed;
    if (::rename(path_.c_str(), old.c_str()) != 0) {
        failed = MemoryError::io("cannot move " + path_.string() + " aside: " + std::strerror(errno));
        ::unlink(fresh.c_str());
    } else if (::rename(fresh.c_str(), path_.c_str()) != 0) {
        failed = MemoryError::io("cannot move " + fresh.string() + " into place: " + std::strerror(errno));
        ::unlink(fresh.c_str());
        ::rename(old.c_str(), path_.c_str());
    } else {
        std::thread([old] { ::unlink(old.c_str()); }).detach();
    }
    // The old file again when the move failed: the store goes on with it.
    auto connected = index_connection(path_);
    if (!connected) {
        return std::unexpected(failed ? *failed : connected.error());
    }
    db_ = *connected;
    if (auto ready = prepare_connection(); !ready) {
        return ready;
    }
    if (failed) {
        return std::unexpected(*failed);
    }
    stamps_void_ = false;
    return {};
}

std::expected<bool, MemoryError> MemoryIndex::rows_are_own() {
    // Every row this index writes has one owner token and one line in the
    // id table. An engine that knows neither (an older one, or one that
    // writes the plain table) leaves rows without a token, and no line for
    // them, while the stamps it does not know of stay as they were.
    uint64_t rows = 0;
    uint64_t owner_tokens = 0;
    {
        Stmt totals;
        if (sqlite3_prepare_v2(db_, "SELECT memory_owner_tokens(memory_fts) FROM memory_fts LIMIT 1", -1,
                               &totals.s, nullptr) != SQLITE_OK) {
            return std::unexpected(db_error());
        }
        int rc = sqlite3_step(totals.s);
        if (rc == SQLITE_ROW) {
            const std::string both = column_text(totals.s, 0);
            if (std::sscanf(both.c_str(), "%" SCNu64 " %" SCNu64, &rows, &owner_tokens) != 2) {
                return false;
            }
        } else if (rc != SQLITE_DONE) {
            return std::unexpected(db_error());
        }
    }
    if (owner_tokens != rows) {
        return false;
    }
    Stmt ids;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM memory_ids", -1, &ids.s, nullptr) != SQLITE_OK ||
        sqlite3_step(ids.s) != SQLITE_ROW) {
        return std::unexpected(db_error());
    }
    return static_cast<uint64_t>(sqlite3_column_int64(ids.s, 0)) == rows;
}

std::expected<bool, MemoryError> MemoryIndex::matches(const std::vector<DocFile>& docs) {
    if (auto own = rows_are_own(); !own || !*own) {
        return own;
    }
    Stmt stmt;
    if (sqlite3_prepare_v2(db_, "SELECT path, size, mtime_ns, inode FROM memory_docs ORDER BY path", -1,
                           &stmt.s, nullptr) != SQLITE_OK) {
        return std::unexpected(db_error());
    }
    std::vector<const DocFile*> sorted;
    sorted.reserve(docs.size());
    for (const DocFile& d : docs) {
        sorted.push_back(&d);
    }
    // Byte order, as SQLite's default collation sorts the paths.
    std::sort(sorted.begin(), sorted.end(),
              [](const DocFile* a, const DocFile* b) { return a->path_rel < b->path_rel; });
    size_t i = 0;
    int rc;
    while ((rc = sqlite3_step(stmt.s)) == SQLITE_ROW) {
        if (i >= sorted.size()) {
            return false;
        }
        const DocFile& d = *sorted[i++];
        const DocStamp held{true, sqlite3_column_int64(stmt.s, 1), sqlite3_column_int64(stmt.s, 2),
                            static_cast<uint64_t>(sqlite3_column_int64(stmt.s, 3))};
        if (column_text(stmt.s, 0) != d.path_rel || held != d.stamp) {
            return false;
        }
    }
    if (rc != SQLITE_DONE) {
        return std::unexpected(db_error());
    }
    return i == sorted.size();
}

std::expected<std::vector<SearchHit>, MemoryError>
MemoryIndex::search(std::string_view query, std::optional<MemoryScope> scope,
                    const std::optional<std::string>& target, uint64_t limit, const HitFilter& keep) {
    std::vector<SearchHit> hits;
    if (text::trim(query).empty()) {
        return hits;
    }
    const std::string grams = to_grams(query, kMostQueryTerms);
    if (text::trim(grams).empty()) {
        return hits;
    }
    // The terms look only at the text columns; scope and target narrow the
    // match through the owner tokens, so only qualifying rows are ranked.
    std::string match;
    int owner_phrases = 0;
    if (scope && target) {
        owner_phrases = 1;
        match += "owner : \"" + owner_token(scope_word(*scope), *target) + "\" AND ";
    } else if (scope) {
        owner_phrases = 1;
        match += "owner : " + scope_prefix(scope_word(*scope)) + "* AND ";
    } else if (target) {
        owner_phrases = 3;
        match += "owner : (";
        for (MemoryScope s : {MemoryScope::bot, MemoryScope::group, MemoryScope::team}) {
            if (s != MemoryScope::bot) {
                match += " OR ";
            }
            match += "\"" + owner_token(scope_word(s), *target) + "\"";
        }
        match += ") AND ";
    }
    match += "{body grams title} : (" + fts_or_query(grams) + ")";
    const uint64_t n = limit > 1 ? limit : 1;
    // The statements of one search share one read transaction: each on its
    // own would take and give back the file's read lock, a pair of system
    // calls each time. Inside a transaction already, that one serves.
    struct ReadTxn {
        MemoryIndex& index;
        bool open = false;
        ~ReadTxn() {
            if (open) {
                if (auto end = index.cached(index.commit_stmt_, "COMMIT"); end) {
                    sqlite3_step(*end);
                    sqlite3_reset(*end);
                }
                if (!sqlite3_get_autocommit(index.db_)) {
                    index.exec("ROLLBACK");
                }
            }
        }
    } read_txn{*this};
    if (sqlite3_get_autocommit(db_)) {
        auto begin = cached(begin_stmt_, "BEGIN");
        if (!begin) {
            return std::unexpected(begin.error());
        }
        const int rc = sqlite3_step(*begin);
        sqlite3_reset(*begin);
        if (rc != SQLITE_DONE) {
            return std::unexpected(db_error());
        }
        read_txn.open = true;
    }
    // Ranking needs the plain bodies' total from the pass over the lengths.
    if (auto loaded = load_row_tokens(); !loaded) {
        return std::unexpected(loaded.error());
    }
    if (!scope && !target) {
        auto ranked = search_by_terms(grams, n, keep);
        if (!ranked) {
            return std::unexpected(ranked.error());
        }
        if (*ranked) {
            return std::move(**ranked);
        }
        return search_by_scan(grams, match, n, keep);
    }
    // The database ranks the rest; a common term's number of rows is known
    // from its kept rows (read now when an earlier search found it common),
    // so ranking does not count them again.
    known_hits_.clear();
    for (std::string_view term : text::split_white_space(grams)) {
        const std::string t(term);
        auto kept = common_.find(t);
        if (kept == common_.end() && common_hints_.contains(t)) {
            TermRows got;
            auto read = read_term_rows(t, got);
            if (!read) {
                return std::unexpected(read.error());
            }
            if (*read) {
                if (common_.size() >= kMostCommonTerms) {
                    common_.clear();
                }
                kept = common_.emplace(t, std::move(got)).first;
            }
        }
        known_hits_.push_back(kept != common_.end() ? static_cast<int64_t>(kept->second.size()) : -1);
    }
    struct ForgetKnown {
        std::vector<int64_t>& known;
        ~ForgetKnown() { known.clear(); }
    } forget_known{known_hits_};

    // Ranking reads only the row ids and scores (ordering by FTS5's own
    // rank would run the match twice); the texts are fetched for the rows
    // stepped through, in rank order. A first page of 4 × n rows serves
    // nearly every search; when `keep` refuses too many of them, the rest
    // follows.
    auto ranked = cached(rank_stmt_, (std::string("SELECT rowid, ") + kScore +
                                      " AS score FROM memory_fts WHERE memory_fts MATCH ?1"
                                      " ORDER BY score LIMIT ?2 OFFSET ?3")
                                         .c_str());
    if (!ranked) {
        return std::unexpected(ranked.error());
    }
    auto fetch = cached(fetch_stmt_, "SELECT entry_id, scope, target_id, topic, body FROM memory_fts"
                                     " WHERE rowid = ?1");
    if (!fetch) {
        return std::unexpected(fetch.error());
    }
    const int64_t page = static_cast<int64_t>(n > (INT64_MAX / 4) ? INT64_MAX / 4 : n) * 4;
    int64_t offset = 0;
    phrase_hits_.clear();
    // Terms the ranking found in many rows are read through their rows the
    // next time they are searched for without filters.
    struct NoteCommon {
        MemoryIndex& index;
        const std::string& grams;
        ~NoteCommon() { index.note_common_terms(grams); }
    } note_common{*this, grams};
    for (int pass = 0; pass < 2; ++pass) {
        sqlite3_reset(*ranked);
        bind_text(*ranked, 1, match);
        sqlite3_bind_int64(*ranked, 2, pass == 0 ? page : -1);
        sqlite3_bind_int64(*ranked, 3, offset);
        sqlite3_bind_int(*ranked, 4, owner_phrases);
        int64_t rows = 0;
        int rc;
        while ((rc = sqlite3_step(*ranked)) == SQLITE_ROW) {
            ++rows;
            sqlite3_reset(*fetch);
            sqlite3_bind_int64(*fetch, 1, sqlite3_column_int64(*ranked, 0));
            if (sqlite3_step(*fetch) != SQLITE_ROW) {
                sqlite3_reset(*ranked);
                return std::unexpected(db_error());
            }
            SearchHit hit{column_text(*fetch, 0), column_text(*fetch, 1), column_text(*fetch, 2),
                          column_text(*fetch, 3), column_text(*fetch, 4), sqlite3_column_double(*ranked, 1)};
            sqlite3_reset(*fetch);
            if ((scope && hit.scope != scope_word(*scope)) || (target && hit.target_id != *target) ||
                (keep && !keep(hit))) {
                continue;
            }
            hits.push_back(std::move(hit));
            if (hits.size() >= n) {
                sqlite3_reset(*ranked);
                return hits;
            }
        }
        if (rc != SQLITE_DONE) {
            std::string why = sqlite3_errmsg(db_);
            sqlite3_reset(*ranked);
            return std::unexpected(MemoryError::io(why));
        }
        sqlite3_reset(*ranked);
        if (pass == 0 && rows < page) {
            break; // every match has been seen
        }
        offset = page;
    }
    return hits;
}

void MemoryIndex::note_common_terms(const std::string& grams) {
    const uint64_t floor = common_floor(static_cast<uint64_t>(std::max<int64_t>(phrase_rows_, 0)));
    size_t i = 0;
    for (std::string_view term : text::split_white_space(grams)) {
        if (i < phrase_hits_.size() && static_cast<uint64_t>(phrase_hits_[i]) > floor &&
            common_hints_.size() < kMostCommonTerms * 4) {
            common_hints_.emplace(term);
        }
        ++i;
    }
}

namespace {
// bm25's constants, as FTS5 has them.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
} // namespace

// What one pass over the matching rows gathers for ranking them.
struct MemoryIndex::Scan {
    bool started = false;
    int phrases = 0;
    int64_t table_rows = 0;
    double avgdl = 0;
    struct Row {
        int64_t row = 0;
        double length = 0;
        uint32_t from = 0, to = 0; // its slice of counts
    };
    std::vector<Row> rows; // in the order the match gives them
    // Per row, the phrases it holds with how often, by phrase.
    std::vector<std::pair<uint32_t, double>> counts;
    std::vector<int64_t> hits;  // per phrase, the rows holding it
    std::vector<double> freq;   // per phrase, for the row at hand
    std::vector<uint32_t> held; // the phrases the row at hand holds
};

void MemoryIndex::collect_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int,
                                   sqlite3_value**) {
    // Reads, for the row it stands on, what rank_function reads: the row's
    // length and each phrase's weighted count (every text column weighs 1;
    // a plain row counts its body twice). The table's averages and each
    // phrase's number of rows are taken from the same pass, so nothing is
    // read twice.
    auto* index = static_cast<MemoryIndex*>(api->xUserData(fts));
    Scan* scan = index->scan_;
    if (!scan) {
        sqlite3_result_error(ctx, "memory_collect runs only inside a search", -1);
        return;
    }
    int rc = SQLITE_OK;
    if (!scan->started) {
        scan->phrases = api->xPhraseCount(fts);
        sqlite3_int64 rows = 0;
        rc = table_totals(api, fts, index->plain_body_tokens_, rows, scan->avgdl);
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(ctx, rc);
            return;
        }
        scan->table_rows = rows;
        scan->hits.assign(static_cast<size_t>(scan->phrases), 0);
        scan->freq.assign(static_cast<size_t>(scan->phrases), 0.0);
        scan->started = true;
    }
    uint64_t length = 0;
    bool plain = false;
    rc = row_length(api, fts, index->row_tokens_, length, plain);
    const double d = static_cast<double>(length);
    int instances = 0;
    if (rc == SQLITE_OK) {
        rc = api->xInstCount(fts, &instances);
    }
    scan->held.clear();
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc != SQLITE_OK || column == kOwnerColumn || phrase < 0 || phrase >= scan->phrases) {
            continue;
        }
        double& f = scan->freq[static_cast<size_t>(phrase)];
        if (f == 0.0) {
            scan->held.push_back(static_cast<uint32_t>(phrase));
        }
        f += 1.0;
        if (plain && column == kBodyColumn) {
            f += 1.0; // the same term in the grams the row would hold
        }
    }
    if (rc != SQLITE_OK) {
        for (uint32_t p : scan->held) {
            scan->freq[p] = 0.0;
        }
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    // By phrase, the order in which ranking sums them.
    std::sort(scan->held.begin(), scan->held.end());
    Scan::Row r{api->xRowid(fts), d, static_cast<uint32_t>(scan->counts.size()), 0};
    for (uint32_t p : scan->held) {
        scan->counts.emplace_back(p, scan->freq[p]);
        scan->freq[p] = 0.0;
        ++scan->hits[p];
    }
    r.to = static_cast<uint32_t>(scan->counts.size());
    scan->rows.push_back(r);
    sqlite3_result_null(ctx);
}

std::expected<std::vector<SearchHit>, MemoryError> MemoryIndex::search_by_scan(const std::string& grams,
                                                                               const std::string& match,
                                                                               uint64_t n,
                                                                               const HitFilter& keep) {
    std::vector<SearchHit> hits;
    auto stmt =
        cached(scan_stmt_, "SELECT memory_collect(memory_fts) FROM memory_fts WHERE memory_fts MATCH ?1");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    Scan scan;
    struct Running {
        MemoryIndex& index;
        sqlite3_stmt* stmt;
        ~Running() {
            sqlite3_reset(stmt);
            index.scan_ = nullptr;
        }
    } running{*this, *stmt};
    scan_ = &scan;
    bind_text(*stmt, 1, match);
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        return std::unexpected(db_error());
    }
    sqlite3_reset(*stmt);
    scan_ = nullptr;
    if (scan.rows.empty()) {
        return hits;
    }
    phrase_hits_ = scan.hits;
    phrase_rows_ = scan.table_rows;
    note_common_terms(grams);
    // bm25 as rank_function works it out, operation by operation.
    const double k1 = 1.2;
    const double b = 0.75;
    std::vector<double> idf(scan.hits.size(), 0.0);
    for (size_t i = 0; i < idf.size(); ++i) {
        double v = std::log((static_cast<double>(scan.table_rows) - static_cast<double>(scan.hits[i]) + 0.5) /
                            (static_cast<double>(scan.hits[i]) + 0.5));
        if (v <= 0.0) {
            v = 1e-6;
        }
        idf[i] = v;
    }
    struct Ranked {
        double score;
        uint32_t at; // place in the match's order, which breaks ties
        bool operator<(const Ranked& o) const { return score < o.score || (score == o.score && at < o.at); }
    };
    std::vector<Ranked> order;
    order.reserve(scan.rows.size());
    for (size_t i = 0; i < scan.rows.size(); ++i) {
        const Scan::Row& r = scan.rows[i];
        double score = 0.0;
        for (uint32_t c = r.from; c < r.to; ++c) {
            const auto& [phrase, f] = scan.counts[c];
            score += idf[phrase] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * r.length / scan.avgdl)));
        }
        order.push_back({-1.0 * score, static_cast<uint32_t>(i)});
    }
    auto fetch = cached(fetch_stmt_, "SELECT entry_id, scope, target_id, topic, body FROM memory_fts"
                                     " WHERE rowid = ?1");
    if (!fetch) {
        return std::unexpected(fetch.error());
    }
    // The best 4 × n in order first, which nearly every search ends within;
    // the rest only when `keep` passes over too many of them.
    const size_t page = static_cast<size_t>(std::min<uint64_t>(n, order.size() / 4 + 1) * 4);
    size_t sorted = std::min(page, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(sorted), order.end());
    for (size_t i = 0; i < order.size(); ++i) {
        if (i == sorted) {
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(i), order.end());
            sorted = order.size();
        }
        const Ranked& c = order[i];
        sqlite3_reset(*fetch);
        sqlite3_bind_int64(*fetch, 1, scan.rows[c.at].row);
        if (sqlite3_step(*fetch) != SQLITE_ROW) {
            auto failed = db_error();
            sqlite3_reset(*fetch);
            return std::unexpected(failed);
        }
        SearchHit hit{column_text(*fetch, 0), column_text(*fetch, 1), column_text(*fetch, 2),
                      column_text(*fetch, 3), column_text(*fetch, 4), c.score};
        sqlite3_reset(*fetch);
        if (keep && !keep(hit)) {
            continue;
        }
        hits.push_back(std::move(hit));
        if (hits.size() >= n) {
            break;
        }
    }
    return hits;
}

uint32_t MemoryIndex::TermRows::freq(int64_t row) const {
    auto it = std::lower_bound(freq_of.begin(), freq_of.end(), std::pair<int64_t, uint32_t>{row, 0});
    return it != freq_of.end() && it->first == row ? it->second : 0;
}

void MemoryIndex::TermRows::add(int64_t row, uint32_t f, uint32_t length) {
    auto at = std::lower_bound(freq_of.begin(), freq_of.end(), std::pair<int64_t, uint32_t>{row, 0});
    if (at != freq_of.end() && at->first == row) {
        return;
    }
    freq_of.insert(at, {row, f});
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.freq <= f; });
    if (g == groups.end() || g->freq != f) {
        g = groups.insert(g, Group{f, {}});
    }
    const std::pair<uint32_t, int64_t> entry{length, row};
    g->rows.insert(std::lower_bound(g->rows.begin(), g->rows.end(), entry), entry);
}

void MemoryIndex::TermRows::drop(int64_t row, uint32_t length) {
    auto at = std::lower_bound(freq_of.begin(), freq_of.end(), std::pair<int64_t, uint32_t>{row, 0});
    if (at == freq_of.end() || at->first != row) {
        return;
    }
    const uint32_t f = at->second;
    freq_of.erase(at);
    for (auto g = groups.begin(); g != groups.end(); ++g) {
        if (g->freq != f) {
            continue;
        }
        const std::pair<uint32_t, int64_t> entry{length, row};
        auto r = std::lower_bound(g->rows.begin(), g->rows.end(), entry);
        if (r != g->rows.end() && *r == entry) {
            g->rows.erase(r);
        }
        if (g->rows.empty()) {
            groups.erase(g);
        }
        return;
    }
}

void MemoryIndex::freq_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int,
                                sqlite3_value**) {
    // For a match of one phrase: how often the row holds it in its text
    // columns as ranking counts it (a plain row's body twice), and the
    // row's length, as count * 2^32 + length; -1 when either does not fit.
    auto* index = static_cast<MemoryIndex*>(api->xUserData(fts));
    uint64_t length = 0;
    bool plain = false;
    int rc = row_length(api, fts, index->row_tokens_, length, plain);
    int instances = 0;
    if (rc == SQLITE_OK) {
        rc = api->xInstCount(fts, &instances);
    }
    uint64_t f = 0;
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK && column != kOwnerColumn) {
            f += plain && column == kBodyColumn ? 2 : 1;
        }
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    if (length == 0 || length >= kPlainBit || f >= kPlainBit) {
        sqlite3_result_int64(ctx, -1);
        return;
    }
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>((f << 32) | length));
}

std::expected<bool, MemoryError> MemoryIndex::read_term_rows(const std::string& term, TermRows& out,
                                                             uint64_t groups_above) {
    auto stmt =
        cached(term_stmt_, "SELECT rowid, memory_freq(memory_fts) FROM memory_fts WHERE memory_fts MATCH ?1");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    const std::string match = "{body grams title} : \"" + term + "\"";
    bind_text(*stmt, 1, match);
    struct Row {
        int64_t row;
        uint32_t freq, length;
    };
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
        const int64_t packed = sqlite3_column_int64(*stmt, 1);
        if (packed < 0) {
            sqlite3_reset(*stmt);
            return false;
        }
        rows.push_back({sqlite3_column_int64(*stmt, 0), static_cast<uint32_t>(packed >> 32),
                        static_cast<uint32_t>(packed & 0xffffffff)});
    }
    sqlite3_reset(*stmt);
    if (rc != SQLITE_DONE) {
        return false; // a term the match does not take: the database says what is wrong
    }
    out = TermRows{};
    out.freq_of.reserve(rows.size());
    for (const Row& r : rows) {
        out.freq_of.emplace_back(r.row, r.freq);
    }
    std::sort(out.freq_of.begin(), out.freq_of.end());
    if (rows.size() <= groups_above) {
        return true;
    }
    std::map<uint32_t, std::vector<std::pair<uint32_t, int64_t>>, std::greater<>> by_freq;
    for (const Row& r : rows) {
        by_freq[r.freq].emplace_back(r.length, r.row);
    }
    for (auto& [f, list] : by_freq) {
        std::sort(list.begin(), list.end());
        out.groups.push_back(TermRows::Group{f, std::move(list)});
    }
    return true;
}

std::expected<std::optional<std::vector<SearchHit>>, MemoryError>
MemoryIndex::search_by_terms(const std::string& grams, uint64_t n, const HitFilter& keep) {
    // The same ranking as memory_rank, worked out here: each phrase's
    // inverse frequency from its number of rows, each row's score summed
    // over the phrases in their order, bit for bit as bm25 does. The rows
    // of rare terms are all scored; a common term's rows are read best
    // first (by count, then length) until no row not yet read can beat the
    // best n, which a word in half the rows reaches after a few dozen.
    std::vector<std::string> phrases;
    for (std::string_view term : text::split_white_space(grams)) {
        if (term.find('"') != std::string_view::npos) {
            return std::optional<std::vector<SearchHit>>{};
        }
        phrases.emplace_back(term);
    }
    std::vector<SearchHit> hits;
    if (phrases.empty()) {
        return std::optional(std::move(hits));
    }
    // Rare terms alone are ranked faster by the database in one pass: the
    // rows are read here only when a term is known to be common, from an
    // earlier search.
    bool worth = false;
    for (const std::string& term : phrases) {
        worth = worth || common_.contains(term) || common_hints_.contains(term);
    }
    if (!worth) {
        return std::optional<std::vector<SearchHit>>{};
    }
    auto stats = cached(stats_stmt_, "SELECT memory_owner_tokens(memory_fts) FROM memory_fts LIMIT 1");
    if (!stats) {
        return std::unexpected(stats.error());
    }
    int rc = sqlite3_step(*stats);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(*stats);
        return std::optional(std::move(hits)); // an empty table
    }
    if (rc != SQLITE_ROW) {
        sqlite3_reset(*stats);
        return std::unexpected(db_error());
    }
    const std::string counts = column_text(*stats, 0);
    sqlite3_reset(*stats);
    int64_t rows = 0, owner_tokens = 0, tokens = 0;
    if (std::sscanf(counts.c_str(), "%" SCNd64 " %" SCNd64 " %" SCNd64, &rows, &owner_tokens, &tokens) != 3) {
        return std::optional<std::vector<SearchHit>>{};
    }
    if (rows <= 0) {
        rows = 1;
    }
    const double avgdl =
        static_cast<double>(tokens - owner_tokens + static_cast<int64_t>(plain_body_tokens_)) /
        static_cast<double>(rows);
    const uint64_t floor = common_floor(static_cast<uint64_t>(rows));

    // Each distinct term's rows: kept ones, or read for this search. A full
    // set of kept terms starts again here, before any of them is in use.
    if (common_.size() >= kMostCommonTerms) {
        common_.clear();
    }
    std::map<std::string, TermRows> read_now;
    std::map<std::string, const TermRows*> rows_of;
    for (const std::string& term : phrases) {
        if (rows_of.contains(term)) {
            continue;
        }
        if (auto kept = common_.find(term); kept != common_.end()) {
            rows_of[term] = &kept->second;
            continue;
        }
        TermRows got;
        auto read = read_term_rows(term, got, floor);
        if (!read) {
            return std::unexpected(read.error());
        }
        if (!*read) {
            return std::optional<std::vector<SearchHit>>{};
        }
        if (got.size() > floor && common_.size() < kMostCommonTerms) {
            rows_of[term] = &(common_[term] = std::move(got));
        } else {
            rows_of[term] = &(read_now[term] = std::move(got));
        }
    }
    std::vector<const TermRows*> of_phrase;
    std::vector<double> idf;
    for (const std::string& term : phrases) {
        const TermRows* t = rows_of[term];
        of_phrase.push_back(t);
        const double hits_of = static_cast<double>(t->size());
        double v = std::log((static_cast<double>(rows) - hits_of + 0.5) / (hits_of + 0.5));
        if (v <= 0.0) {
            v = 1e-6;
        }
        idf.push_back(v);
    }
    auto length_of = [&](int64_t row) -> uint32_t {
        return row >= 0 && static_cast<uint64_t>(row) < row_tokens_.size()
                   ? row_tokens_[static_cast<size_t>(row)] & ~kPlainBit
                   : 0;
    };
    bool unknown_length = false;
    // Rows mostly come in ascending order: each phrase's list is searched
    // onwards from where the last row was found.
    std::vector<size_t> hint(of_phrase.size(), 0);
    std::vector<int64_t> last(of_phrase.size(), -1);
    auto freq_in = [&](size_t i, int64_t row) -> uint32_t {
        const auto& list = of_phrase[i]->freq_of;
        size_t from = 0;
        size_t to = list.size();
        if (row >= last[i]) {
            from = hint[i];
            size_t step = 1;
            while (from + step < list.size() && list[from + step].first < row) {
                step *= 2;
            }
            to = std::min(list.size(), from + step + 1);
        }
        auto it = std::lower_bound(list.begin() + static_cast<std::ptrdiff_t>(from),
                                   list.begin() + static_cast<std::ptrdiff_t>(to),
                                   std::pair<int64_t, uint32_t>{row, 0});
        hint[i] = static_cast<size_t>(it - list.begin());
        last[i] = row;
        return it != list.end() && it->first == row ? it->second : 0;
    };
    auto score_of = [&](int64_t row) {
        const uint32_t known = length_of(row);
        unknown_length = unknown_length || known == 0;
        const double d = static_cast<double>(known);
        double score = 0.0;
        for (size_t i = 0; i < of_phrase.size(); ++i) {
            const double f = static_cast<double>(freq_in(i, row));
            score += idf[i] * ((f * (kK1 + 1.0)) / (f + kK1 * (1 - kB + kB * d / avgdl)));
        }
        return -1.0 * score;
    };

    struct Candidate {
        double score;
        int64_t row;
        bool operator<(const Candidate& o) const {
            return score < o.score || (score == o.score && row < o.row);
        }
    };
    std::vector<Candidate> candidates;
    std::unordered_set<int64_t> seen;
    // Common terms, each with how many phrases it is and where its reading
    // stands in each group.
    struct Reading {
        const TermRows* rows;
        double idf;
        int times = 0;
        std::vector<size_t> at;
    };
    std::vector<Reading> readings;
    for (const auto& [term, t] : rows_of) {
        int times = 0;
        double term_idf = 0;
        for (size_t i = 0; i < phrases.size(); ++i) {
            if (phrases[i] == term) {
                ++times;
                term_idf = idf[i];
            }
        }
        if (t->size() > floor) {
            readings.push_back(Reading{t, term_idf, times, std::vector<size_t>(t->groups.size(), 0)});
            continue;
        }
        for (const auto& [row, f] : t->freq_of) {
            if (seen.insert(row).second) {
                candidates.push_back({score_of(row), row});
            }
        }
    }
    // A common term's score for one row of a group, and its best row not
    // read yet: the highest score, the lowest row id among equals.
    auto part = [&](const Reading& r, uint32_t f, uint32_t length) {
        const double fd = static_cast<double>(f);
        const double d = static_cast<double>(length);
        return r.idf * ((fd * (kK1 + 1.0)) / (fd + kK1 * (1 - kB + kB * d / avgdl)));
    };
    auto next_of = [&](const Reading& r) -> std::optional<std::pair<double, size_t>> {
        std::optional<std::pair<double, size_t>> best;
        int64_t best_row = 0;
        for (size_t g = 0; g < r.rows->groups.size(); ++g) {
            const auto& group = r.rows->groups[g];
            if (r.at[g] >= group.rows.size()) {
                continue;
            }
            const auto& [length, row] = group.rows[r.at[g]];
            const double v = part(r, group.freq, length);
            if (!best || v > best->first || (v == best->first && row < best_row)) {
                best = std::pair{v, g};
                best_row = row;
            }
        }
        return best;
    };

    // Whether the caller keeps a row, with its texts: read once per row.
    auto fetch = cached(fetch_stmt_, "SELECT entry_id, scope, target_id, topic, body FROM memory_fts"
                                     " WHERE rowid = ?1");
    if (!fetch) {
        return std::unexpected(fetch.error());
    }
    std::unordered_map<int64_t, std::optional<SearchHit>> fetched;
    std::optional<MemoryError> failed;
    auto kept_hit = [&](const Candidate& c) -> const std::optional<SearchHit>& {
        auto [it, fresh] = fetched.try_emplace(c.row);
        if (!fresh) {
            return it->second;
        }
        sqlite3_reset(*fetch);
        sqlite3_bind_int64(*fetch, 1, c.row);
        if (sqlite3_step(*fetch) != SQLITE_ROW) {
            failed = db_error();
        } else {
            SearchHit hit{column_text(*fetch, 0), column_text(*fetch, 1), column_text(*fetch, 2),
                          column_text(*fetch, 3), column_text(*fetch, 4), c.score};
            if (!keep || keep(hit)) {
                it->second = std::move(hit);
            }
        }
        sqlite3_reset(*fetch);
        return it->second;
    };
    constexpr size_t kStep = 32;
    // The best n rows kept so far, best first; a row is looked at only when
    // it would be among them.
    std::vector<Candidate> best;
    auto offer = [&](const Candidate& c) {
        if (best.size() >= n && !(c < best.back())) {
            return;
        }
        if (!kept_hit(c)) {
            return;
        }
        best.insert(std::upper_bound(best.begin(), best.end(), c), c);
        if (best.size() > n) {
            best.pop_back();
        }
    };
    // Several common terms. The rows holding two or more of them are few
    // for most pairs of words: those are scored whole, and every other row
    // not scored yet holds one common term alone, so each reading's order
    // is the ranking's for its rows (see below).
    bool few = true;
    for (size_t i = 0; few && readings.size() > 1 && i < readings.size(); ++i) {
        for (size_t j = i + 1; few && j < readings.size(); ++j) {
            const auto& x = readings[i].rows->freq_of;
            const auto& y = readings[j].rows->freq_of;
            for (size_t a = 0, c = 0; few && a < x.size() && c < y.size();) {
                if (x[a].first < y[c].first) {
                    ++a;
                } else if (y[c].first < x[a].first) {
                    ++c;
                } else {
                    const int64_t row = x[a].first;
                    if (seen.insert(row).second) {
                        candidates.push_back({score_of(row), row});
                    }
                    few = candidates.size() <= kMostSharedRows;
                    ++a;
                    ++c;
                }
            }
        }
    }
    // Best first, so that texts are read for the winners only; beyond the
    // first 4 × n only when `keep` passes over many of them.
    size_t sorted = std::min<size_t>(candidates.size(),
                                     static_cast<size_t>(std::min<uint64_t>(n, candidates.size()) * 4));
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(sorted),
                      candidates.end());
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i == sorted) {
            std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(i), candidates.end());
            sorted = candidates.size();
        }
        const Candidate& c = candidates[i];
        if (best.size() >= n && !(c < best.back())) {
            break;
        }
        offer(c);
        if (failed) {
            return std::unexpected(*failed);
        }
    }
    // One row of a reading, the next in its order; false once it has none.
    auto advance = [&](Reading& r, int64_t& row) {
        auto next = next_of(r);
        if (!next) {
            return false;
        }
        row = r.rows->groups[next->second].rows[r.at[next->second]++].second;
        return true;
    };
    if (readings.size() == 1 || few) {
        // One common term: a row the rare terms do not hold scores by that
        // term alone, so the reading's order (score, then row id) is the
        // ranking's, and it ends at the first row that does not make the
        // best n. Several, with the rows holding more than one of them
        // scored already: each reading ends the same way.
        for (Reading& r : readings) {
            int64_t row = 0;
            while (advance(r, row)) {
                if (seen.contains(row)) {
                    continue;
                }
                const Candidate c{score_of(row), row};
                if (best.size() >= n && !(c < best.back())) {
                    break;
                }
                offer(c);
                if (failed) {
                    return std::unexpected(*failed);
                }
            }
        }
    } else {
        // Otherwise rows are read from each in turn until none not read yet
        // can beat the n-th best (each term's next best, as often as the
        // query names it, bounds them).
        bool more = !readings.empty();
        while (more) {
            more = false;
            for (Reading& r : readings) {
                int64_t row = 0;
                for (size_t k = 0; k < kStep && advance(r, row); ++k) {
                    more = true;
                    if (seen.insert(row).second) {
                        offer({score_of(row), row});
                        if (failed) {
                            return std::unexpected(*failed);
                        }
                    }
                }
            }
            double bound = 0.0;
            for (const Reading& r : readings) {
                if (auto next = next_of(r)) {
                    bound += r.times * next->first;
                }
            }
            if (best.size() >= n && -best.back().score > bound * (1 + 1e-9)) {
                break;
            }
        }
    }
    if (unknown_length) {
        return std::optional<std::vector<SearchHit>>{};
    }
    for (const Candidate& c : best) {
        hits.push_back(*fetched[c.row]);
    }
    return std::optional(std::move(hits));
}

std::expected<void, MemoryError> MemoryIndex::note_row_added(int64_t row) {
    auto stmt =
        cached(term_row_stmt_,
               "SELECT memory_freq(memory_fts) FROM memory_fts WHERE memory_fts MATCH ?1 AND rowid = ?2");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    for (auto& [term, rows] : common_) {
        const std::string match = "{body grams title} : \"" + term + "\"";
        sqlite3_reset(*stmt);
        bind_text(*stmt, 1, match);
        sqlite3_bind_int64(*stmt, 2, row);
        const int rc = sqlite3_step(*stmt);
        const int64_t packed = rc == SQLITE_ROW ? sqlite3_column_int64(*stmt, 0) : 0;
        sqlite3_reset(*stmt);
        if ((rc != SQLITE_ROW && rc != SQLITE_DONE) || packed < 0) {
            return std::unexpected(MemoryError::io("cannot read a row's terms"));
        }
        if (rc == SQLITE_ROW) {
            rows.add(row, static_cast<uint32_t>(packed >> 32), static_cast<uint32_t>(packed & 0xffffffff));
        }
    }
    return {};
}

void MemoryIndex::note_row_dropped(int64_t row, uint32_t length) {
    for (auto& [term, rows] : common_) {
        rows.drop(row, length);
    }
}

std::expected<std::vector<SearchHit>, MemoryError>
MemoryIndex::search_over(const std::function<std::expected<void, MemoryError>()>& overlay,
                         std::string_view query, std::optional<MemoryScope> scope,
                         const std::optional<std::string>& target, uint64_t limit, const HitFilter& keep) {
    // A few changes stay in SQLite's page cache and FTS5's pending terms
    // until the commit, which is what needs the disk; the rollback drops
    // them. Cached row lengths stay sound: a row the overlay adds has its
    // length set again when a later insert takes its id.
    if (auto begun = exec("BEGIN IMMEDIATE"); !begun) {
        return std::unexpected(begun.error());
    }
    const bool loaded = row_tokens_loaded_;
    const uint64_t plain_body = plain_body_tokens_;
    ++batch_depth_;
    auto made = overlay();
    std::expected<std::vector<SearchHit>, MemoryError> hits =
        made ? search(query, scope, target, limit, keep) : std::unexpected(made.error());
    --batch_depth_;
    auto undone = exec("ROLLBACK");
    common_.clear();
    if (loaded && undone) {
        plain_body_tokens_ = plain_body;
    } else {
        forget_row_tokens();
    }
    if (!undone && hits) {
        return std::unexpected(undone.error());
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
