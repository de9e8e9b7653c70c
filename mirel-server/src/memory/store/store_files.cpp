#include "memory/store/store_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "memory/store/journal.h"
#include "system/fs_atomic.h"
#include "text/text_util.h"

namespace mirel_server::memory::files {

namespace {
MemoryError sys_error(const std::string& what, const std::filesystem::path& path, int e) {
    return MemoryError::io(what + " " + path.string() + ": " + std::strerror(e));
}

// Empties the file at `path` if it is (still) a regular file there.
void empty_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
    }
}

// The worker that empties spares after their publish. One per process,
// started by the first trim it is given and never stopped: spares it has
// not emptied when the process ends are swept at the next open. A spare is
// known by its inode (the worker holds it open), whatever path named it:
// whoever is about to fill a file settles that file's inode first.
class SpareTrimmer {
public:
    static SpareTrimmer& instance() {
        static SpareTrimmer* trimmer = new SpareTrimmer;
        return *trimmer;
    }

    // Takes `fd`, open for writing on the spare. Each queued spare holds a
    // descriptor: past a few dozen waiting, the caller empties its own.
    void later(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (queue_.size() >= kMostQueued) {
            lock.unlock();
            (void)::ftruncate(fd, 0);
            ::close(fd);
            return;
        }
        if (!worker_started_) {
            std::thread([this] { run(); }).detach();
            worker_started_ = true;
        }
        queue_.push_back(Spare{fd, st.st_dev, st.st_ino});
        work_cv_.notify_one();
    }

    // Returns once no trim of the file is pending or running; one still
    // queued is dropped, since the caller is about to fill the file.
    void settle(dev_t dev, ino_t ino) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->dev == dev && it->ino == ino) {
                ::close(it->fd);
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
        done_cv_.wait(lock, [&] { return !(busy_ && busy_->dev == dev && busy_->ino == ino); });
    }
    // The same for whatever file `path` names now, if any.
    void settle(const std::filesystem::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            settle(st.st_dev, st.st_ino);
        }
    }

private:
    static constexpr size_t kMostQueued = 64;
    struct Spare {
        int fd;
        dev_t dev;
        ino_t ino;
    };

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            work_cv_.wait(lock, [&] { return !queue_.empty(); });
            busy_ = queue_.front();
            queue_.pop_front();
            lock.unlock();
            (void)::ftruncate(busy_->fd, 0);
            ::close(busy_->fd);
            lock.lock();
            busy_.reset();
            done_cv_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable done_cv_;
    std::deque<Spare> queue_;
    std::optional<Spare> busy_; // the spare being emptied
    bool worker_started_ = false;
};
} // namespace

std::expected<ScopePaths, MemoryError> scope_paths(const ScopeKey& key,
                                                   const std::optional<std::string>& topic) {
    const std::string dir = key.dir_rel();
    std::string name = kMainDocument;
    if (topic) {
        auto checked = validate_target_id(*topic);
        if (!checked) {
            return std::unexpected(checked.error());
        }
        name = *checked + ".md";
    }
    return ScopePaths{dir + "/" + name, dir + "/" + kMetaFile};
}

std::expected<std::filesystem::path, MemoryError>
md_path(const std::filesystem::path& root, const ScopeKey& key, const std::optional<std::string>& topic) {
    auto paths = scope_paths(key, topic);
    if (!paths) {
        return std::unexpected(paths.error());
    }
    return root / paths->final_path;
}

std::filesystem::path meta_path(const std::filesystem::path& root, const ScopeKey& key) {
    return root / key.dir_rel() / kMetaFile;
}

std::expected<std::string, MemoryError> read_whole(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(sys_error("cannot open", path, errno));
    }
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        out.reserve(static_cast<size_t>(st.st_size));
    }
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int e = errno;
            ::close(fd);
            return std::unexpected(sys_error("cannot read", path, e));
        }
        if (n == 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::expected<std::optional<std::string>, MemoryError> read_if_present(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::optional<std::string>{};
    }
    auto text = read_whole(path);
    if (!text) {
        return std::unexpected(text.error());
    }
    return std::optional<std::string>(std::move(*text));
}

std::expected<ParsedDocument, MemoryError> load_document(const std::filesystem::path& root,
                                                         const ScopeKey& key,
                                                         const std::optional<std::string>& topic) {
    auto path = md_path(root, key, topic);
    if (!path) {
        return std::unexpected(path.error());
    }
    auto text = read_if_present(*path);
    if (!text) {
        return std::unexpected(text.error());
    }
    if (!*text) {
        ParsedDocument empty;
        empty.lines.push_back(Line::other("# Memory"));
        return empty;
    }
    return parse_document(**text);
}

std::expected<void, MemoryError> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    if (auto made = ensure_dir(path.parent_path()); !made) {
        return std::unexpected(MemoryError::io(made.error()));
    }
    auto tmp = path;
    tmp += ".tmp";
    SpareTrimmer::instance().settle(tmp);
    if (auto w = write_file_atomically_via(path, tmp, bytes); !w) {
        return std::unexpected(MemoryError::io(w.error()));
    }
    return {};
}

namespace {
std::filesystem::path staged_path(const std::filesystem::path& path) {
    auto tmp = path;
    tmp += ".tmp";
    return tmp;
}
} // namespace

std::expected<void, MemoryError> stage_file(const std::filesystem::path& path, std::string_view bytes) {
    if (auto made = ensure_dir(path.parent_path()); !made) {
        return std::unexpected(MemoryError::io(made.error()));
    }
    const auto tmp = staged_path(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::unexpected(sys_error("cannot create", tmp, errno));
    }
    auto bail = [&](const char* what) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(sys_error(what, tmp, e));
    };
    // A trim of this inode still to come would empty what is written next.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        return bail("cannot stat");
    }
    SpareTrimmer::instance().settle(opened.st_dev, opened.st_ino);
    if (::fchmod(fd, 0600) != 0) {
        return bail("cannot set mode of");
    }
    if (!write_all(fd, bytes)) {
        return bail("cannot write");
    }
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(sys_error("cannot close", tmp, e));
    }
    return {};
}

std::expected<void, MemoryError> publish_file(const std::filesystem::path& path, Trim trim) {
    const auto tmp = staged_path(path);
    // Exchanging the two names keeps both inodes: a rename over the file
    // would free one inode per replacement and the next staging allocate
    // one, and ext4 makes every allocation scan past the inodes it freed
    // recently, which grows into most of a commit's cost.
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        // The replaced version now has the temporary name: its text goes,
        // its inode stays for the next staging.
        if (trim == Trim::Later) {
            int fd = ::open(tmp.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd >= 0) {
                SpareTrimmer::instance().later(fd);
            }
        } else {
            empty_file(tmp.string());
        }
        return {};
    }
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return std::unexpected(sys_error("cannot exchange", tmp, errno));
    }
    // The file is new, or the file system cannot exchange.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        return std::unexpected(sys_error("cannot rename", tmp, errno));
    }
    return {};
}

void drop_staged(const std::filesystem::path& path) {
    ::unlink(staged_path(path).c_str());
}

} // namespace mirel_server::memory::files
