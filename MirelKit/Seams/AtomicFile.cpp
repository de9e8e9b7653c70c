#include "Seams/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace mirel {

namespace {

[[noreturn]] void fail(const std::string& what, const QString& path, int err) {
    throw std::runtime_error(what + " " + path.toStdString() + ": " + std::strerror(err));
}

void fsyncDirectory(const QString& dir) {
    int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode) {
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    const QString tmp = dir + QStringLiteral("/.") + info.fileName() + QStringLiteral(".") +
                        QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".tmp");
    const QByteArray tmpName = QFile::encodeName(tmp);

    int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        fail("cannot create", tmp, errno);
    }
    // The umask may have narrowed the mode further than asked; bring the
    // descriptor to exactly `mode` before any byte is written.
    if (::fchmod(fd, mode) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmpName.constData());
        fail("cannot set mode of", tmp, e);
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int e = errno;
            ::close(fd);
            ::unlink(tmpName.constData());
            fail("cannot write", tmp, e);
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmpName.constData());
        fail("cannot sync", tmp, e);
    }
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmpName.constData());
        fail("cannot close", tmp, e);
    }
    if (::rename(tmpName.constData(), QFile::encodeName(path).constData()) != 0) {
        int e = errno;
        ::unlink(tmpName.constData());
        fail("cannot replace", path, e);
    }
    fsyncDirectory(dir);
}

void removeStaleTemporaries(const QString& path) {
    const QFileInfo info(path);
    // The temporary name: "." + file name + "." + 12 hexadecimal digits + ".tmp".
    const QString prefix = QStringLiteral(".") + info.fileName() + QStringLiteral(".");
    const QDir dir(info.absolutePath());
    for (const QString& name :
         dir.entryList({prefix + QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QStringView middle = QStringView(name).mid(prefix.size(), name.size() - prefix.size() - 4);
        const bool ours = middle.size() == 12 && std::all_of(middle.begin(), middle.end(), [](QChar c) {
                              return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
                          });
        if (ours) {
            ::unlink(QFile::encodeName(dir.filePath(name)).constData());
        }
    }
}

void ensureDirectory(const QString& path, mode_t mode) {
    if (path.isEmpty()) {
        return;
    }
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throw std::runtime_error("not a folder: " + path.toStdString());
        }
        return;
    }
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path) {
        ensureDirectory(parent, mode);
    }
    if (::mkdir(name.constData(), mode) != 0 && errno != EEXIST) {
        fail("cannot create folder", path, errno);
    }
    // mkdir applies the umask; set the asked mode on the folder we made.
    if (::chmod(name.constData(), mode) != 0) {
        fail("cannot set mode of", path, errno);
    }
}

std::optional<QByteArray> readFileCapped(const QString& path, qint64 maxBytes, bool followFinalLink) {
    // O_NONBLOCK keeps the open from waiting for a writer when a FIFO sits at
    // the path; the fstat below then refuses it. Regular files ignore it.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followFinalLink ? 0 : O_NOFOLLOW);
    int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("cannot open", path, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("not a regular file: " + path.toStdString());
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        throw std::runtime_error("file too large: " + path.toStdString());
    }
    QByteArray out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int e = errno;
            ::close(fd);
            fail("cannot read", path, e);
        }
        if (n == 0) {
            break;
        }
        out.append(buf, n);
        if (out.size() > maxBytes) {
            ::close(fd);
            throw std::runtime_error("file too large: " + path.toStdString());
        }
    }
    ::close(fd);
    return out;
}

} // namespace mirel
