#include "memory/store/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "system/fs_atomic.h"
#include "text/json_read.h"
#include "text/text_util.h"

namespace mirel_server::memory {

namespace {

using ordered = nlohmann::ordered_json;
using json_read::Reader;

ordered opt(const std::optional<std::string>& v) {
    return v ? ordered(*v) : ordered(nullptr);
}

ordered journal_json(const JournalRecord& r) {
    ordered j = ordered::object();
    j["id"] = r.id;
    j["batchId"] = opt(r.batch_id);
    j["ts"] = r.ts;
    j["scope"] = r.scope;
    j["targetId"] = r.target_id;
    j["actor"] = r.actor;
    j["op"] = r.op;
    j["entryId"] = r.entry_id;
    j["topic"] = opt(r.topic);
    j["before"] = opt(r.before);
    j["after"] = opt(r.after);
    j["revBefore"] = r.rev_before;
    j["revAfter"] = r.rev_after;
    return j;
}

MemoryError bad(const std::string& why) {
    return MemoryError::invalid_params(why);
}

// Reads the named fields of one record; the first failure gives its message.
struct Fields {
    const Reader& r;
    std::optional<std::string> error;

    std::string str(std::string_view key) {
        auto v = r.required_string(key);
        if (!v) {
            error = error.value_or(v.error());
            return {};
        }
        return *v;
    }
    std::optional<std::string> opt_str(std::string_view key) {
        auto v = r.optional_string(key);
        if (!v) {
            error = error.value_or(v.error());
            return std::nullopt;
        }
        return *v;
    }
    uint64_t u64(std::string_view key) {
        auto v = r.required_u64(key);
        if (!v) {
            error = error.value_or(v.error());
            return 0;
        }
        return *v;
    }
};

std::expected<JournalRecord, MemoryError> journal_from(const json_read::json& value) {
    auto reader = Reader::of(value);
    if (!reader) {
        return std::unexpected(bad(reader.error()));
    }
    Fields f{*reader, std::nullopt};
    JournalRecord r;
    r.id = f.str("id");
    r.batch_id = f.opt_str("batchId");
    r.ts = f.str("ts");
    r.scope = f.str("scope");
    r.target_id = f.str("targetId");
    r.actor = f.str("actor");
    r.op = f.str("op");
    r.entry_id = f.str("entryId");
    r.topic = f.opt_str("topic");
    r.before = f.opt_str("before");
    r.after = f.opt_str("after");
    r.rev_before = f.u64("revBefore");
    r.rev_after = f.u64("revAfter");
    if (f.error) {
        return std::unexpected(bad(*f.error));
    }
    return r;
}

} // namespace

std::string render_meta(uint64_t rev) {
    ordered j = ordered::object();
    j["rev"] = rev;
    return j.dump(2);
}

std::optional<uint64_t> parse_meta(std::string_view text) {
    auto value = json_read::parse_unique_keys(text);
    if (!value) {
        return std::nullopt;
    }
    auto reader = Reader::of(*value);
    if (!reader) {
        return std::nullopt;
    }
    auto rev = reader->required_u64("rev");
    if (!rev) {
        return std::nullopt;
    }
    return *rev;
}

std::expected<std::string, MemoryError> journal_line(const JournalRecord& record) {
    try {
        std::string line = journal_json(record).dump();
        line += '\n';
        return line;
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(bad(e.what()));
    }
}

std::expected<JournalRecord, MemoryError> parse_journal_line(std::string_view line) {
    auto value = json_read::parse_unique_keys(line);
    if (!value) {
        return std::unexpected(bad(value.error()));
    }
    return journal_from(*value);
}

std::optional<JournalRecord> JournalLineReader::take(std::string_view line) {
    if (failure_ || text::is_blank(line)) {
        return std::nullopt;
    }
    auto record = parse_journal_line(line);
    if (!record) {
        // One damaged line (a disk error, a hand edit) costs only itself:
        // the records around it still serve.
        ++skipped_;
        return std::nullopt;
    }
    if ((scope_ && record->scope != *scope_) || (target_id_ && record->target_id != *target_id_)) {
        return std::nullopt;
    }
    return std::move(*record);
}

// Why a write took only `written` bytes of `bytes`: asked for the rest, the
// system names the cause (no space, a file-size limit, a quota). The caller
// cuts the file back afterwards.
int short_write_cause(int fd, std::string_view bytes, ssize_t written) {
    ssize_t n;
    do {
        n = ::write(fd, bytes.data() + written, bytes.size() - static_cast<size_t>(written));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? errno : ENOSPC;
}

MemoryError journal_io_error(std::string_view what, const std::filesystem::path& path, int err) {
    // The file's name, never its whole path: these texts reach clients.
    return MemoryError::io(std::string(what) + " " + path.filename().string() + ": " + std::strerror(err));
}

std::expected<std::string, MemoryError> render_pending(const PendingTxn& t) {
    ordered j = ordered::object();
    j["op"] = t.op;
    j["scope"] = t.scope;
    j["targetId"] = t.target_id;
    j["topic"] = opt(t.topic);
    j["expectedRev"] = t.expected_rev;
    j["tmpPath"] = t.tmp_path;
    j["finalPath"] = t.final_path;
    j["metaTmpPath"] = t.meta_tmp_path;
    j["metaFinalPath"] = t.meta_final_path;
    j["newBody"] = t.new_body;
    j["newRev"] = t.new_rev;
    j["journal"] = journal_json(t.journal);
    j["startedAt"] = t.started_at;
    j["index_op"] = t.index_op;
    try {
        return j.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(bad(e.what()));
    }
}

std::expected<PendingTxn, MemoryError> parse_pending(std::string_view text) {
    auto value = json_read::parse_unique_keys(text);
    if (!value) {
        return std::unexpected(bad(value.error()));
    }
    auto reader = Reader::of(*value);
    if (!reader) {
        return std::unexpected(bad(reader.error()));
    }
    Fields f{*reader, std::nullopt};
    PendingTxn t;
    t.op = f.str("op");
    t.scope = f.str("scope");
    t.target_id = f.str("targetId");
    t.topic = f.opt_str("topic");
    t.expected_rev = f.u64("expectedRev");
    t.tmp_path = f.str("tmpPath");
    t.final_path = f.str("finalPath");
    t.meta_tmp_path = f.str("metaTmpPath");
    t.meta_final_path = f.str("metaFinalPath");
    t.new_body = f.str("newBody");
    t.new_rev = f.u64("newRev");
    t.started_at = f.str("startedAt");
    t.index_op = f.str("index_op");
    if (f.error) {
        return std::unexpected(bad(*f.error));
    }
    auto journal = reader->required_object("journal");
    if (!journal) {
        return std::unexpected(bad(journal.error()));
    }
    auto record = journal_from(**journal);
    if (!record) {
        return std::unexpected(MemoryError::invalid_params("journal." + record.error().message()));
    }
    t.journal = std::move(*record);
    return t;
}

std::expected<std::optional<OpenedJournal>, MemoryError> open_journal(const std::filesystem::path& path,
                                                                      int flags, bool missing_ok) {
    // Without blocking, and only a regular file: a FIFO or a device at the
    // journal's name must not hold the store.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        if (missing_ok && errno == ENOENT) {
            return std::nullopt;
        }
        return std::unexpected(journal_io_error("cannot open", path, errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return std::unexpected(journal_io_error("cannot stat", path, e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(MemoryError::io(std::string("not a regular file: ") + kJournalFile));
    }
    // Reads and appends block as usual from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return OpenedJournal{fd, st.st_size};
}

std::expected<void, MemoryError> append_journal(const std::filesystem::path& dir,
                                                const JournalRecord& record) {
    auto line = journal_line(record);
    if (!line) {
        return std::unexpected(line.error());
    }
    if (auto made = ensure_dir(dir); !made) {
        return std::unexpected(MemoryError::io(made.error()));
    }
    const auto path = dir / kJournalFile;
    auto opened = open_journal(path, O_WRONLY | O_APPEND | O_CREAT, false);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const int fd = (*opened)->fd;
    const off_t before = (*opened)->size;
    // One write call for the whole line: a crash leaves either the whole line
    // or a torn tail that the next open cuts off, never interleaved pieces.
    ssize_t n;
    do {
        n = ::write(fd, line->data(), line->size());
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(line->size())) {
        int e = n < 0 ? errno : short_write_cause(fd, *line, n);
        if (n > 0 && ::ftruncate(fd, before) != 0) {
            // Leave the tail to the next open's cut.
        }
        ::close(fd);
        return std::unexpected(journal_io_error("cannot append to", path, e));
    }
    if (!sync_fd(fd)) {
        int e = errno;
        ::close(fd);
        return std::unexpected(journal_io_error("cannot sync", path, e));
    }
    if (::close(fd) != 0) {
        return std::unexpected(journal_io_error("cannot close", path, errno));
    }
    if (before == 0) {
        // A new file: make its directory entry durable too.
        (void)sync_dir(dir);
    }
    return {};
}

JournalAppender::~JournalAppender() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::expected<void, MemoryError> JournalAppender::ensure_open() {
    const auto path = dir_ / kJournalFile;
    struct stat st {};
    if (fd_ >= 0 && ::stat(path.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
        return {};
    }
    // Missing, or replaced behind the store's back: lines go to the file
    // that now has the name. What was written to the old one is synced
    // first, so its tickets stay true.
    {
        std::unique_lock<std::mutex> lock(mutex_);
        synced_cv_.wait(lock, [&] { return !syncing_; });
        if (fd_ >= 0) {
            (void)sync_fd(fd_);
            ::close(fd_);
            fd_ = -1;
            synced_ = written_;
        }
    }
    if (auto made = ensure_dir(dir_); !made) {
        return std::unexpected(MemoryError::io(made.error()));
    }
    auto opened = open_journal(path, O_WRONLY | O_APPEND | O_CREAT, false);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const int fd = (*opened)->fd;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return std::unexpected(journal_io_error("cannot stat", path, e));
    }
    if ((*opened)->size == 0) {
        // Possibly a new file: make its directory entry durable too.
        (void)sync_dir(dir_);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return {};
}

std::expected<uint64_t, MemoryError> JournalAppender::write(const JournalRecord& record) {
    auto line = journal_line(record);
    if (!line) {
        return std::unexpected(line.error());
    }
    if (auto opened = ensure_open(); !opened) {
        return std::unexpected(opened.error());
    }
    const auto path = dir_ / kJournalFile;
    struct stat st {};
    const off_t before = ::fstat(fd_, &st) == 0 ? st.st_size : -1;
    // One write call for the whole line: a crash leaves either the whole line
    // or a torn tail that the next open cuts off, never interleaved pieces.
    ssize_t n;
    do {
        n = ::write(fd_, line->data(), line->size());
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(line->size())) {
        int e = n < 0 ? errno : short_write_cause(fd_, *line, n);
        if (n > 0 && before >= 0 && ::ftruncate(fd_, before) != 0) {
            // Leave the tail to the next open's cut.
        }
        return std::unexpected(journal_io_error("cannot append to", path, e));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return ++written_;
}

std::expected<void, MemoryError> JournalAppender::sync(uint64_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (synced_ < ticket) {
        if (sync_error_ && ticket <= failed_upto_) {
            return std::unexpected(*sync_error_);
        }
        if (syncing_) {
            synced_cv_.wait(lock);
            continue;
        }
        syncing_ = true;
        const uint64_t upto = written_;
        const int fd = fd_;
        lock.unlock();
        const int rc = sync_fd(fd) ? 0 : -1;
        const int e = errno;
        lock.lock();
        syncing_ = false;
        if (rc == 0) {
            synced_ = std::max(synced_, upto);
        } else {
            sync_error_ = journal_io_error("cannot sync", dir_ / kJournalFile, e);
            failed_upto_ = upto;
        }
        synced_cv_.notify_all();
        if (rc != 0) {
            return std::unexpected(*sync_error_);
        }
    }
    return {};
}

std::expected<std::vector<JournalRecord>, MemoryError>
read_journal_file(const std::filesystem::path& dir, const std::optional<std::string>& scope,
                  const std::optional<std::string>& target_id, uint64_t limit) {
    const auto path = dir / kJournalFile;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::vector<JournalRecord>{};
    }
    auto opened = open_journal(path, O_RDONLY, true);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    if (!*opened) {
        return std::vector<JournalRecord>{};
    }
    const int fd = (*opened)->fd;
    std::deque<JournalRecord> kept;
    std::string pending;
    char buf[8192];
    JournalLineReader reader(scope, target_id);
    auto take_line = [&](std::string_view line) {
        if (auto record = reader.take(line)) {
            kept.push_back(std::move(*record));
            if (limit > 0 && kept.size() > limit) {
                kept.pop_front();
            }
        }
        return !reader.failure();
    };
    while (!reader.failure()) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            reader.fail(journal_io_error("cannot read", path, errno));
            break;
        }
        if (n == 0) {
            break;
        }
        std::string_view chunk(buf, static_cast<size_t>(n));
        size_t pos = 0;
        while (true) {
            size_t lf = chunk.find('\n', pos);
            if (lf == std::string_view::npos) {
                pending.append(chunk.substr(pos));
                break;
            }
            if (pending.empty()) {
                if (!take_line(chunk.substr(pos, lf - pos))) {
                    break;
                }
            } else {
                pending.append(chunk.substr(pos, lf - pos));
                bool ok = take_line(pending);
                pending.clear();
                if (!ok) {
                    break;
                }
            }
            pos = lf + 1;
        }
    }
    if (!reader.failure() && !pending.empty()) {
        take_line(pending);
    }
    ::close(fd);
    if (reader.failure()) {
        return std::unexpected(*reader.failure());
    }
    return std::vector<JournalRecord>(std::make_move_iterator(kept.begin()),
                                      std::make_move_iterator(kept.end()));
}

std::expected<uint64_t, MemoryError> cut_torn_journal_tail(const std::filesystem::path& dir) {
    const auto path = dir / kJournalFile;
    auto opened = open_journal(path, O_RDWR, true);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    if (!*opened) {
        return 0;
    }
    const int fd = (*opened)->fd;
    auto fail = [&](const char* what) {
        int e = errno;
        ::close(fd);
        return std::unexpected(journal_io_error(what, path, e));
    };
    const off_t size = (*opened)->size;
    off_t end = size; // the kept length: just after the last line feed
    char buf[8192];
    bool found = false;
    while (end > 0 && !found) {
        off_t from = end > static_cast<off_t>(sizeof buf) ? end - static_cast<off_t>(sizeof buf) : 0;
        size_t want = static_cast<size_t>(end - from);
        ssize_t n = ::pread(fd, buf, want, from);
        if (n != static_cast<ssize_t>(want)) {
            return fail("cannot read");
        }
        for (size_t i = want; i > 0; --i) {
            if (buf[i - 1] == '\n') {
                end = from + static_cast<off_t>(i);
                found = true;
                break;
            }
        }
        if (!found) {
            end = from;
        }
    }
    if (end == size) {
        ::close(fd);
        return 0;
    }
    // A whole record that only lacks its line feed (a hand edit, or a
    // crash right before the last byte) is kept and finished instead.
    std::string tail(static_cast<size_t>(size - end), '\0');
    if (::pread(fd, tail.data(), tail.size(), end) != static_cast<ssize_t>(tail.size())) {
        return fail("cannot read");
    }
    if (text::is_blank(tail) || parse_journal_line(tail)) {
        if (::pwrite(fd, "\n", 1, size) != 1 || !sync_fd(fd)) {
            return fail("cannot finish the last line of");
        }
        ::close(fd);
        return 0;
    }
    if (::ftruncate(fd, end) != 0) {
        return fail("cannot truncate");
    }
    if (!sync_fd(fd)) {
        return fail("cannot sync");
    }
    ::close(fd);
    return static_cast<uint64_t>(size - end);
}

} // namespace mirel_server::memory
