#pragma once

#include <QString>

namespace mirel {

struct PreviewSource {
    QString text;
    bool truncated = false; // the file is larger than the cap: `text` holds its head
    bool binary = false;    // the file holds NUL bytes: `text` is empty
    bool special = false;   // not a regular file (a pipe, a device, a folder): nothing was read
    qint64 fileSize = 0;
};

// Reads a workspace file for previewing without ever holding more than
// `maxBytes` of it: larger files give their first `maxBytes` and
// `truncated`; a file that looks binary (a NUL byte in its first 8 KiB)
// gives no text at all. Anything but a regular file (a pipe, a device, a
// folder, through a link too) is not read at all, so no preview waits on a
// writer or reads without end. Throws std::runtime_error when it cannot be
// read.
namespace PreviewSourceReader {
inline constexpr qint64 kDefaultMaxBytes = 4ll * 1024 * 1024;
PreviewSource read(const QString& path, qint64 maxBytes = kDefaultMaxBytes);
} // namespace PreviewSourceReader

} // namespace mirel
