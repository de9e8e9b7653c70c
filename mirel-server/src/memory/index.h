#pragma once

// The full-text index of the memory store: one SQLite FTS5 table in
// "<root>/.index.sqlite" over every entry of every scope. The documents stay
// the truth; the index is a derived copy, refilled whenever the store opens.
//
// Each entry is indexed three ways: its raw text, its text as search terms
// (to_grams) and its document title as search terms. A query becomes an OR of
// quoted terms, ranked by bm25.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "memory/entry.h"
#include "memory/error.h"

struct sqlite3;
struct sqlite3_stmt;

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
std::string to_grams(std::string_view text);
// Each white-space-separated term quoted (inner quotes become spaces),
// joined by " OR ", so any input is a safe FTS5 query.
std::string fts_or_query(std::string_view terms);

// Not thread-safe: the store uses it only under its index mutex.
class MemoryIndex {
public:
    static std::expected<std::unique_ptr<MemoryIndex>, MemoryError> open(const std::filesystem::path& root);
    ~MemoryIndex();
    MemoryIndex(const MemoryIndex&) = delete;
    MemoryIndex& operator=(const MemoryIndex&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::expected<void, MemoryError> clear();
    std::expected<void, MemoryError> remove(std::string_view entry_id);
    // Replaces the rows of entry.id by one row, in one transaction: a failed
    // insert leaves the old row in place.
    std::expected<void, MemoryError> upsert(const ScopeKey& key, const std::optional<std::string>& topic,
                                            const MemoryEntry& entry, std::string_view title);

    // Empties the table and refills it in one transaction; `fill` calls the
    // given insert once per entry. Nothing changes unless `fill` succeeds.
    using Insert = std::function<std::expected<void, MemoryError>(
        const ScopeKey& key, const std::optional<std::string>& topic, const MemoryEntry& entry,
        std::string_view title)>;
    std::expected<void, MemoryError>
    replace_all(const std::function<std::expected<void, MemoryError>(const Insert&)>& fill);

    // Best first. Hits outside the scope and target filters, and hits `keep`
    // refuses, are passed over before the limit counts, so up to
    // max(limit, 1) hits come back whenever that many qualify.
    using HitFilter = std::function<bool(const SearchHit&)>;
    std::expected<std::vector<SearchHit>, MemoryError> search(std::string_view query,
                                                              std::optional<MemoryScope> scope,
                                                              const std::optional<std::string>& target,
                                                              uint64_t limit, const HitFilter& keep = {});

    // Number of rows, for checks that the index matches the documents.
    std::expected<uint64_t, MemoryError> row_count();
    // Every row as a hit with score 0, ordered by entry id.
    std::expected<std::vector<SearchHit>, MemoryError> all_rows();

private:
    MemoryIndex(std::filesystem::path path, sqlite3* db) : path_(std::move(path)), db_(db) {}
    std::expected<void, MemoryError> exec(const char* sql);
    std::expected<sqlite3_stmt*, MemoryError> cached(sqlite3_stmt*& slot, const char* sql);
    std::expected<int64_t, MemoryError> insert_row(const ScopeKey& key,
                                                   const std::optional<std::string>& topic,
                                                   const MemoryEntry& entry, std::string_view title);
    std::expected<void, MemoryError> delete_rows(std::string_view entry_id);
    std::expected<void, MemoryError> delete_rowids(const std::vector<int64_t>& rowids);
    MemoryError db_error() const;

    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_stmt_ = nullptr;
    sqlite3_stmt* delete_stmt_ = nullptr;
    sqlite3_stmt* delete_rowid_stmt_ = nullptr;
    // The rows of each entry id, so that replacing one entry deletes by
    // rowid instead of scanning the table. Known to be complete only once
    // the table has been emptied or refilled by this connection; until
    // then deletes go by entry id.
    std::unordered_map<std::string, std::vector<int64_t>> rowids_;
    bool rowids_complete_ = false;
};

} // namespace mirel_server::memory
