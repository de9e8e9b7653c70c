#pragma once

#include <sys/types.h>

#include <optional>

#include <QString>

namespace mirel {

// An exclusive advisory lock on a folder (flock on the folder itself), held
// for the object's life. Stores that read a file, change it and write it back
// whole take it around that sequence so that two writers on one file — two
// panels, or two processes — do not undo each other. Waiting happens in the
// constructor; never build one while holding a mutex.
//
// The lock is per open descriptor, so two FolderLocks on one folder exclude
// each other within one process too.
class FolderLock {
public:
    // Throws std::runtime_error when the folder cannot be opened or locked.
    explicit FolderLock(const QString& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// What identifies one version of a file that is only ever replaced by rename:
// a new version is a new inode (and usually a new change time). Used to tell
// whether a file was replaced since a store last read or wrote it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long ctimeNs = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;

    // The stamp of the file at `path` now; nullopt when nothing is there.
    static std::optional<FileStamp> of(const QString& path);
};

} // namespace mirel
