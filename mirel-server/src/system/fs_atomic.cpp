#include "system/fs_atomic.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel_server {

namespace {
// Names the file, never its whole path: these texts reach clients.
std::string reason(const std::string& what, const std::filesystem::path& p, int e) {
    return what + " " + p.filename().string() + ": " + std::strerror(e);
}
std::atomic<unsigned long> g_tmp_counter{0};
std::atomic<SyncObserver> g_sync_observer{nullptr};
} // namespace

void set_sync_observer(SyncObserver observer) {
    g_sync_observer.store(observer);
}

bool sync_fd(int fd, bool directory) {
    int rc;
    do {
        rc = directory ? ::fsync(fd) : ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        return false;
    }
    if (auto observer = g_sync_observer.load()) {
        observer(fd, directory);
    }
    return true;
}

bool sync_dir(const std::filesystem::path& dir) {
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        return false;
    }
    const bool ok = sync_fd(dfd, true);
    const int e = errno;
    ::close(dfd);
    errno = e;
    return ok;
}

bool write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes, mode_t mode) {
    auto dir = path.parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    auto tmp = dir / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                      std::to_string(g_tmp_counter.fetch_add(1)) + ".tmp");
    return write_file_atomically_via(path, tmp, bytes, mode);
}

std::expected<void, std::string> write_file_atomically_via(const std::filesystem::path& path,
                                                           const std::filesystem::path& tmp,
                                                           std::string_view bytes, mode_t mode) {
    auto dir = path.parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    // A stale temporary file (or whatever took its name) goes first: the
    // file is always made new, so nothing else that names its inode changes.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        return std::unexpected(reason("cannot create", tmp, errno));
    }
    auto bail = [&](const std::string& what) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return std::unexpected(reason(what, tmp, e));
    };
    if (::fchmod(fd, mode) != 0) {
        return bail("cannot set mode of");
    }
    if (!write_all(fd, bytes)) {
        return bail("cannot write");
    }
    if (!sync_fd(fd)) {
        return bail("cannot sync");
    }
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(reason("cannot close", tmp, e));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(reason("cannot replace", path, e));
    }
    // Some file systems cannot sync a folder; the file itself is on disk.
    (void)sync_dir(dir);
    return {};
}

std::expected<void, std::string> ensure_dir(const std::filesystem::path& dir, mode_t mode) {
    if (dir.empty()) {
        return {};
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            return std::unexpected("not a folder: " + dir.filename().string());
        }
        return {};
    }
    auto parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
        if (auto r = ensure_dir(parent, mode); !r) {
            return r;
        }
    }
    if (::mkdir(dir.c_str(), mode) != 0) {
        if (errno == EEXIST) {
            return {};
        }
        return std::unexpected(reason("cannot create folder", dir, errno));
    }
    (void)sync_dir(parent);
    return {};
}

} // namespace mirel_server
