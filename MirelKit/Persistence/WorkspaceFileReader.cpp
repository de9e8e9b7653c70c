#include "Persistence/WorkspaceFileReader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace mirel::WorkspaceFileReader {

namespace {

[[noreturn]] void fail(const std::string& why, const QString& path) {
    throw WorkspaceReadError(why + ": " + path.toStdString());
}

// realpath(3); nullopt with errno set when it fails.
std::optional<std::string> resolved(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) {
        return std::nullopt;
    }
    std::string out(r);
    std::free(r);
    return out;
}

bool inside(const std::string& root, const std::string& path) {
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           (root == "/" || path[root.size()] == '/');
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::optional<QByteArray> read(const QString& workspaceRoot, const QString& relativePath, qint64 maxBytes) {
    const QString display = workspaceRoot + QLatin1Char('/') + relativePath;
    const auto root = resolved(QFile::encodeName(workspaceRoot).toStdString());
    if (!root) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail(std::string("cannot resolve workspace: ") + std::strerror(errno), workspaceRoot);
    }
    if (relativePath.startsWith(QLatin1Char('/'))) {
        fail("not a relative path", relativePath);
    }
    const std::string joined = *root + "/" + QFile::encodeName(relativePath).toStdString();
    const auto target = resolved(joined);
    if (!target) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt; // a dangling link counts as missing too
        }
        fail(std::string("cannot resolve: ") + std::strerror(errno), display);
    }
    if (!inside(*root, *target)) {
        fail("leads out of the workspace", display);
    }
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    Fd fd(::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail(std::string("cannot open: ") + std::strerror(errno), display);
    }
    // Check what was actually opened: a folder on the way may have been
    // swapped for a link between the resolution and the open.
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd.get());
    char opened[PATH_MAX];
    const ssize_t n = ::readlink(procPath, opened, sizeof opened - 1);
    if (n > 0 && !inside(*root, std::string(opened, static_cast<size_t>(n)))) {
        fail("leads out of the workspace", display);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail("not a regular file", display);
    }
    if (st.st_size > maxBytes) {
        fail("file too large", display);
    }
    QByteArray out;
    out.reserve(static_cast<qsizetype>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(std::string("cannot read: ") + std::strerror(errno), display);
        }
        if (got == 0) {
            break;
        }
        out.append(buf, got);
        if (out.size() > maxBytes) {
            fail("file too large", display); // grew while being read
        }
    }
    return out;
}

} // namespace mirel::WorkspaceFileReader
