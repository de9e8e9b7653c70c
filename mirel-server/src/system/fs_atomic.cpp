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
} // namespace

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
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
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
    if (::fsync(fd) != 0) {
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
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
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
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
        return std::unexpected(reason("cannot create folder", dir, errno));
    }
    return {};
}

} // namespace mirel_server
