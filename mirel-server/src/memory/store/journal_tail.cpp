// Reading the journal backwards from its end, for callers that want only
// what changed after a revision they already know.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "memory/store/journal.h"
#include "memory/store/store.h"
#include "text/text_util.h"

namespace mirel_server::memory {

namespace {

constexpr size_t kBlock = 64 * 1024;

} // namespace

std::expected<std::vector<JournalRecord>, MemoryError>
read_journal_after(const std::filesystem::path& dir, std::string_view scope, std::string_view target_id,
                   uint64_t after_rev, uint64_t limit) {
    const auto path = dir / kJournalFile;
    auto opened = open_journal(path, O_RDONLY, true);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    if (!*opened) {
        return std::vector<JournalRecord>{};
    }
    const int fd = (*opened)->fd;

    std::vector<JournalRecord> kept; // newest first
    JournalLineReader reader{std::string(scope), std::string(target_id)};
    bool done = false;
    // One line, newest first; false once reading can stop.
    auto take = [&](std::string_view line) {
        auto record = reader.take(line);
        if (!record) {
            return !reader.failure();
        }
        if (record->rev_after <= after_rev) {
            return false;
        }
        kept.push_back(std::move(*record));
        return limit == 0 || kept.size() < limit;
    };

    off_t offset = (*opened)->size;
    std::string carry; // the start of the line that continues into later bytes
    std::string data;
    while (offset > 0 && !done) {
        const size_t n = static_cast<size_t>(std::min<off_t>(offset, static_cast<off_t>(kBlock)));
        offset -= static_cast<off_t>(n);
        data.resize(n);
        size_t got = 0;
        while (got < n) {
            ssize_t r = ::pread(fd, data.data() + got, n - got, offset + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                reader.fail(journal_io_error("cannot read", path, r < 0 ? errno : EIO));
                break;
            }
            got += static_cast<size_t>(r);
        }
        if (reader.failure()) {
            break;
        }
        data += carry;
        size_t end = data.size();
        for (;;) {
            size_t nl = end == 0 ? std::string::npos : data.rfind('\n', end - 1);
            if (nl == std::string::npos) {
                carry.assign(data, 0, end);
                break;
            }
            if (!take(std::string_view(data).substr(nl + 1, end - nl - 1))) {
                done = true;
                break;
            }
            end = nl;
        }
    }
    if (!done && !reader.failure() && offset == 0 && !carry.empty()) {
        take(carry);
    }
    ::close(fd);
    if (reader.failure()) {
        return std::unexpected(*reader.failure());
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

std::expected<std::vector<JournalRecord>, MemoryError>
MemoryEngine::read_journal_after(const ScopeKey& key, uint64_t after_rev, uint64_t limit) const {
    return memory::read_journal_after(root_, scope_word(key.scope), key.target_id, after_rev, limit);
}

} // namespace mirel_server::memory
