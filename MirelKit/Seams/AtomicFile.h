#pragma once

#include <sys/types.h>

#include <optional>

#include <QByteArray>
#include <QString>

namespace mirel {

// Writes `bytes` to `path` atomically: a temporary file in the same folder is
// created with `mode` from its first byte (never widened, then narrowed),
// written, fsync-ed and renamed over `path`; the folder is fsync-ed after.
// A reader sees the old file or the new one, never a part. Throws
// std::runtime_error with the system's reason on failure and leaves no
// temporary file behind.
void writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode = 0600);

// Removes the temporary files that writeFileAtomically(path, ...) calls left
// behind when their process died mid-write. Only safe while no other writer
// of `path` can be running: callers hold a lock that every writer of the
// file takes.
void removeStaleTemporaries(const QString& path);

// Creates `path` and its missing parents, each new folder with `mode`.
// An existing folder is left as it is. Throws std::runtime_error on failure.
void ensureDirectory(const QString& path, mode_t mode = 0700);

// Reads a whole regular file of at most `maxBytes`; nullopt when it does not
// exist. Throws std::runtime_error when it is larger or unreadable. Anything
// but a regular file (a FIFO, a device) is refused without blocking. With
// `followFinalLink` false, a symbolic link in place of the file is refused
// too (its parent folders may still be links).
std::optional<QByteArray> readFileCapped(const QString& path, qint64 maxBytes, bool followFinalLink = true);

} // namespace mirel
