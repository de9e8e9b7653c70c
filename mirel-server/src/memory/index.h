#pragma once

// The full-text index of the memory store: one SQLite FTS5 table in
// "<root>/.index.sqlite" over every entry of every scope. The documents stay
// the truth; the index is a derived copy, refilled whenever the store opens.
//
// Each entry is indexed three ways: its raw text, its text as search terms
// (to_grams) and its document title as search terms. A query becomes an OR of
// quoted terms over those three columns, ranked by bm25.
//
// Beside them the index keeps, per row, one owner token for its scope and
// target (in a column bm25 gives no weight), so that a scope or target filter
// narrows the match rather than the hits; a table from entry id to row, so
// that removing one entry is a lookup; and, per
// document, the size, modification time and inode it had when its rows were
// last brought up to date, so that opening an unchanged store skips the
// rebuild.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "memory/entry.h"
#include "memory/error.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;
struct Fts5ExtensionApi;
struct Fts5Context;

namespace mirel_server::memory {

struct SearchHit {
    std::string entry_id;
    std::string scope; // wire word
    std::string target_id;
    std::string topic; // empty for the main document
    std::string body;
    double score = 0; // bm25: lower is better, matches are negative

    bool operator==(const SearchHit&) const = default;
};

// ASCII words whole and lower-cased, every other word cut into overlapping
// pairs of code points; ASCII punctuation dropped; terms joined by spaces.
// With `most_terms`, only the first that many terms, the rest of the text
// not looked at.
std::string to_grams(std::string_view text, size_t most_terms = SIZE_MAX);
// Each white-space-separated term quoted (inner quotes become spaces),
// joined by " OR ", so any input is a safe FTS5 query.
std::string fts_or_query(std::string_view terms);
// Whether to_grams(text) holds a term that FTS5's own tokenizer does not
// already take from the raw text. False when every word is ASCII letters and
// digits with at most leading and trailing ASCII punctuation: its terms are
// then the tokenizer's own tokens, and the index leaves them out (ranking
// counts the body in their place).
bool needs_grams(std::string_view text);

// What a document file was when the index last caught up with it.
struct DocStamp {
    bool exists = false;
    int64_t size = 0;
    int64_t mtime_ns = 0;
    uint64_t inode = 0;

    bool operator==(const DocStamp&) const = default;
};
// The stamp of the file at `path` now; exists is false when it cannot be
// stat-ed.
DocStamp stamp_of(const std::filesystem::path& path);
// The same of the file `name` in the folder open as `dir_fd`.
DocStamp stamp_of(int dir_fd, const char* name);

// One document of the tree, by its root-relative path.
struct DocFile {
    std::string path_rel; // "bots/b1/MEMORY.md"
    DocStamp stamp;
};

// Not thread-safe: the store uses it only under its index mutex.
class MemoryIndex {
public:
    static std::expected<std::unique_ptr<MemoryIndex>, MemoryError> open(const std::filesystem::path& root);
    ~MemoryIndex();
    MemoryIndex(const MemoryIndex&) = delete;
    MemoryIndex& operator=(const MemoryIndex&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::expected<void, MemoryError> clear();
    // A committed change to one document, for the stamp kept of it: the
    // document's root-relative path, its stamp before the change (nullopt
    // when unknown, as in recovery) and after it. The stamp is moved on only
    // when the index held the document as it was before; otherwise it is
    // dropped, so the next open rebuilds.
    struct DocChange {
        std::string path_rel;
        std::optional<DocStamp> before;
        DocStamp after;
        uint64_t rev = 0;
    };
    std::expected<void, MemoryError> remove(std::string_view entry_id, const DocChange* change = nullptr);
    // Replaces the rows of entry.id by one row, in one transaction: a failed
    // insert leaves the old row in place.
    std::expected<void, MemoryError> upsert(const ScopeKey& key, const std::optional<std::string>& topic,
                                            const MemoryEntry& entry, std::string_view title,
                                            const DocChange* change = nullptr);

    // Runs `body`, whose upserts and removals then share one transaction:
    // all of them stand or none. A failure drops the document stamps.
    std::expected<void, MemoryError> batch(const std::function<std::expected<void, MemoryError>()>& body);

    // One document's entries as a refill stores them, made away from the
    // index (the thread that reads the documents makes them while earlier
    // ones go in): every id, text and search-term text in one buffer, and
    // the document's owner token and title terms once.
    class DocRows {
    public:
        DocRows(const ScopeKey& key, const std::optional<std::string>& topic, std::string_view title);
        void add(const MemoryEntry& entry);
        bool empty() const { return rows_.empty(); }

    private:
        friend class MemoryIndex;
        struct Row {
            size_t id = 0, id_size = 0, body = 0, body_size = 0, grams = 0, grams_size = 0;
        };
        std::string_view at(size_t from, size_t size) const {
            return std::string_view(bytes_).substr(from, size);
        }
        MemoryScope scope_;
        std::string target_;
        std::string topic_; // empty for the main document
        std::string title_grams_;
        std::string owner_;
        std::string bytes_;
        std::vector<Row> rows_;
    };

    // Builds the index afresh in a file of its own beside the index file
    // and moves it into place once whole; `fill` calls the given insert once
    // per entry or once per document's rows. `docs`, when given, are the
    // stamps of the documents the refill reads. Nothing changes unless
    // `fill` succeeds.
    class Insert {
    public:
        std::expected<void, MemoryError> operator()(const ScopeKey& key,
                                                    const std::optional<std::string>& topic,
                                                    const MemoryEntry& entry, std::string_view title) const;
        std::expected<void, MemoryError> operator()(const DocRows& doc) const;

    private:
        friend class MemoryIndex;
        explicit Insert(MemoryIndex& index) : index_(index) {}
        MemoryIndex& index_;
    };
    std::expected<void, MemoryError>
    replace_all(const std::function<std::expected<void, MemoryError>(const Insert&)>& fill,
                const std::vector<DocFile>* docs = nullptr);

    // Whether the index holds exactly these documents with these stamps, so
    // that its rows are those of the documents. False for an index made by
    // an older engine, one whose stamps were dropped, and one holding rows
    // this index did not write (an older engine that filled the table again
    // leaves the stamps as they were).
    std::expected<bool, MemoryError> matches(const std::vector<DocFile>& docs);

    // Best first. Hits outside the scope and target filters, and hits `keep`
    // refuses, are passed over before the limit counts, so up to
    // max(limit, 1) hits come back whenever that many qualify.
    using HitFilter = std::function<bool(const SearchHit&)>;
    std::expected<std::vector<SearchHit>, MemoryError> search(std::string_view query,
                                                              std::optional<MemoryScope> scope,
                                                              const std::optional<std::string>& target,
                                                              uint64_t limit, const HitFilter& keep = {});

    // As search(), over the index with the changes `overlay` makes (through
    // upsert and remove) in a transaction rolled back afterwards: an answer
    // that holds changes the index could not commit, a full disk's say,
    // without writing them.
    std::expected<std::vector<SearchHit>, MemoryError>
    search_over(const std::function<std::expected<void, MemoryError>()>& overlay, std::string_view query,
                std::optional<MemoryScope> scope, const std::optional<std::string>& target, uint64_t limit,
                const HitFilter& keep = {});

    // Number of rows, for checks that the index matches the documents.
    std::expected<uint64_t, MemoryError> row_count();
    // Every row as a hit with score 0, ordered by entry id.
    std::expected<std::vector<SearchHit>, MemoryError> all_rows();

private:
    // A refill's entry ids with their rows, gathered while the rows go in.
    struct RefillIds {
        struct Row {
            size_t at = 0; // the id's place in text
            size_t size = 0;
            int64_t row = 0;
            uint64_t key[2] = {0, 0}; // for sorting: see write_ids
        };
        std::string text; // every id, one after the other
        std::vector<Row> rows;
    };

    // Opens the index file at `path`, made when missing.
    static std::expected<std::unique_ptr<MemoryIndex>, MemoryError>
    open_file(const std::filesystem::path& path);
    MemoryIndex(std::filesystem::path path, sqlite3* db) : path_(std::move(path)), db_(db) {}
    std::expected<void, MemoryError> exec(const char* sql);
    // Registers the rank function and sets the connection's journal mode.
    std::expected<void, MemoryError> prepare_connection();
    // A refill's tables, made and filled through the current connection.
    std::expected<void, MemoryError>
    fill_fresh(const std::function<std::expected<void, MemoryError>(const Insert&)>& fill,
               const std::vector<DocFile>* docs);
    // Writes the id table of a refill, in key order.
    std::expected<void, MemoryError> write_ids(RefillIds& ids);
    // Writes a refill's ids into a side file on a thread of their own
    // while the rows go in (see fill_fresh).
    class IdsWriter;
    // The id table of a refill, from the side file `writer` wrote, or
    // written here from its ids when that failed.
    std::expected<void, MemoryError> copy_ids(IdsWriter& writer);
    // Gives the ids gathered so far to the side writer, when there is one.
    void hand_over_ids();
    // Moves the refilled file at `fresh` into place and reconnects to it.
    std::expected<void, MemoryError> swap_in(const std::filesystem::path& fresh);
    std::expected<sqlite3_stmt*, MemoryError> cached(sqlite3_stmt*& slot, const char* sql);
    std::expected<void, MemoryError> insert_row(const ScopeKey& key, const std::optional<std::string>& topic,
                                                const MemoryEntry& entry, std::string_view title);
    // A refill's rows of one document, into the fresh table.
    std::expected<void, MemoryError> insert_doc_rows(const DocRows& doc);
    std::expected<void, MemoryError> delete_rows(std::string_view entry_id);
    std::expected<void, MemoryError> note_change(const DocChange& change);
    std::expected<void, MemoryError>
    in_transaction(const std::function<std::expected<void, MemoryError>()>& body);
    std::expected<void, MemoryError> drop_stamps();
    void finalize_statements();
    MemoryError db_error() const;
    // The rank function the search orders by: FTS5's bm25, with the rows'
    // lengths taken from row_tokens_ where known.
    static void rank_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int n_args,
                              sqlite3_value** args);
    // The table's row count and owner-column token count, for rows_are_own.
    static void owner_tokens_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                                      int n_args, sqlite3_value** args);
    // Whether every row was written by this index: one owner token and one
    // line of the id table per row.
    std::expected<bool, MemoryError> rows_are_own();
    std::expected<void, MemoryError> load_row_tokens();
    // One row's part of plain_body_tokens_, and its cached form.
    struct RowSizesOf {
        uint64_t plain_body = 0;
        uint32_t cached = 0;
    };
    std::expected<RowSizesOf, MemoryError> sizes_of_row(int64_t row);

    // The rows of one term that many rows hold, kept so that a search for it
    // reads the best few first instead of scoring every row it is in. For
    // each row: how often the term is in its text columns (as ranking counts
    // it) and the row's length.
    struct TermRows {
        // Rows with the same count, by length and then row id: their order
        // of score for the term, whatever the average length.
        struct Group {
            uint32_t freq = 0;
            std::vector<std::pair<uint32_t, int64_t>> rows; // (length, row id)
        };
        std::vector<Group> groups;                         // by count, highest first
        std::vector<std::pair<int64_t, uint32_t>> freq_of; // (row id, count), by row id
        uint64_t size() const { return freq_of.size(); }
        uint32_t freq(int64_t row) const;
        void add(int64_t row, uint32_t freq, uint32_t length);
        void drop(int64_t row, uint32_t length);
    };
    // The term's rows in the table: false when it is not one a plain match
    // can read (the caller then ranks through the database).
    // Its groups are made only when it is in more than `groups_above` rows.
    std::expected<bool, MemoryError> read_term_rows(const std::string& term, TermRows& out,
                                                    uint64_t groups_above = 0);
    // The rank of a search without scope or target filters, from one pass
    // over the matching rows that gathers each row's term counts and
    // length; the scores and their order are then worked out here, so no
    // row is sorted by the database or counted twice.
    struct Scan;
    std::expected<std::vector<SearchHit>, MemoryError>
    search_by_scan(const std::string& grams, const std::string& match, uint64_t n, const HitFilter& keep);
    static void collect_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                                 int n_args, sqlite3_value** args);
    // Remembers the terms the last ranking found in many rows.
    void note_common_terms(const std::string& grams);
    // The rank of a search without scope or target filters, from the terms'
    // rows; nullopt when it cannot be made that way.
    std::expected<std::optional<std::vector<SearchHit>>, MemoryError>
    search_by_terms(const std::string& grams, uint64_t n, const HitFilter& keep);
    // The changes of one row to the terms kept.
    std::expected<void, MemoryError> note_row_added(int64_t row);
    void note_row_dropped(int64_t row, uint32_t length);
    static void freq_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int n_args,
                              sqlite3_value** args);
    void forget_row_tokens();

    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_stmt_ = nullptr;
    sqlite3_stmt* delete_stmt_ = nullptr;
    sqlite3_stmt* delete_ids_stmt_ = nullptr;
    sqlite3_stmt* insert_id_stmt_ = nullptr;
    sqlite3_stmt* fetch_stmt_ = nullptr;
    sqlite3_stmt* stamp_get_stmt_ = nullptr;
    sqlite3_stmt* stamp_put_stmt_ = nullptr;
    sqlite3_stmt* stamp_drop_stmt_ = nullptr;
    sqlite3_stmt* rank_stmt_ = nullptr;
    sqlite3_stmt* sizes_stmt_ = nullptr;
    sqlite3_stmt* rows_stmt_ = nullptr;
    // Set once a change could not be applied: the stamps no longer vouch for
    // the rows, and stay dropped until the next refill.
    bool stamps_void_ = false;
    // Inside batch(): the changes' own transactions are the batch's.
    int batch_depth_ = 0;
    // Each row's length in tokens as ranking counts it, by row id, with the
    // top bit set for a plain row (see needs_grams); 0 while not known.
    // Ranking reads it for every matching row. Loaded at the first search
    // after the table was made, and followed by every change after that.
    std::vector<uint32_t> row_tokens_;
    bool row_tokens_loaded_ = false;
    // While the lengths are loaded: the body tokens of every plain row,
    // which the grams column would hold again.
    uint64_t plain_body_tokens_ = 0;
    // The kept rows of common terms, by term (dropped with the lengths).
    std::unordered_map<std::string, TermRows> common_;
    sqlite3_stmt* term_stmt_ = nullptr;
    sqlite3_stmt* term_row_stmt_ = nullptr;
    sqlite3_stmt* stats_stmt_ = nullptr;
    sqlite3_stmt* scan_stmt_ = nullptr;
    sqlite3_stmt* begin_stmt_ = nullptr;
    sqlite3_stmt* commit_stmt_ = nullptr;
    // The pass search_by_scan runs, while it runs.
    Scan* scan_ = nullptr;
    // Terms an earlier search found in many rows, and the counts of rows
    // the last ranking found each phrase in (over the table's rows).
    std::unordered_set<std::string> common_hints_;
    std::vector<int64_t> phrase_hits_;
    int64_t phrase_rows_ = 0;
    // During a ranking by the database: each term's number of rows where
    // known (-1 where not).
    std::vector<int64_t> known_hits_;
    // During a refill: where insert_row leaves each row's entry id, for the
    // id table to be written in one sorted pass.
    RefillIds* refill_ids_ = nullptr;
    // During a refill whose ids go to a side file: takes each document's.
    IdsWriter* ids_writer_ = nullptr;
    // The owner token and title terms of the last row inserted.
    struct OwnerTerms {
        MemoryScope scope = MemoryScope::team;
        std::string target;
        std::string title;
        std::string token;
        std::string title_grams;
    } last_owner_;
};

} // namespace mirel_server::memory
