#include "Preview/PreviewSourceReader.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>

namespace mirel::PreviewSourceReader {

PreviewSource read(const QString& path, qint64 maxBytes) {
    // Opened without blocking, so that a pipe with no writer does not hold
    // the open; its type is then read off the open descriptor.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot read " + path.toStdString() + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        PreviewSource special;
        special.special = true;
        return special;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw std::runtime_error("cannot read " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    PreviewSource out;
    out.fileSize = file.size();
    const QByteArray head = file.peek(8192);
    if (head.contains('\0')) {
        out.binary = true;
        return out;
    }
    QByteArray bytes = file.read(maxBytes < 0 ? 0 : maxBytes);
    out.truncated = !file.atEnd();
    if (out.truncated) {
        // Do not split a UTF-8 sequence at the cut.
        qsizetype cut = bytes.size();
        qsizetype back = 0;
        while (cut > 0 && back < 4 && (static_cast<unsigned char>(bytes[cut - 1]) & 0xC0) == 0x80) {
            --cut;
            ++back;
        }
        if (cut > 0 && (static_cast<unsigned char>(bytes[cut - 1]) & 0x80)) {
            --cut;
        }
        bytes.truncate(cut);
    }
    out.text = QString::fromUtf8(bytes);
    return out;
}

} // namespace mirel::PreviewSourceReader
