#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QString>
#include <QStringList>

#include "Workspace/DirectoryWatchDebouncer.h"

namespace mirel {

// Watches the folders the file tree shows open and reports, once their
// changes have settled, which of them changed. Only the entries of a folder
// are watched (added, removed or renamed entries, and the folder itself moved
// or deleted); writing into an existing file is not a change of its folder.
//
// One worker thread reads the kernel's events, notes each in a debouncer and,
// every flush period while anything is watched, hands the folders that have
// been quiet for the interval to the callback in one call, ids ascending.
// The callback runs on that worker thread: a caller with a thread of its own
// posts the ids over (and must not destroy the watcher from inside it).
class WorkspaceDirectoryWatcher final {
public:
    struct Options {
        double intervalSeconds = 0.25;
        double flushPeriodSeconds = 0.15;
    };
    struct Directory {
        QString id; // opaque to the watcher
        QString path;
    };
    using Callback = std::function<void(const QStringList& directoryIDs)>;

    WorkspaceDirectoryWatcher();
    explicit WorkspaceDirectoryWatcher(Options options);
    ~WorkspaceDirectoryWatcher();
    WorkspaceDirectoryWatcher(const WorkspaceDirectoryWatcher&) = delete;
    WorkspaceDirectoryWatcher& operator=(const WorkspaceDirectoryWatcher&) = delete;

    // Makes the watched set equal to `directories`: ids no longer listed stop,
    // new ones start (a folder that cannot be watched is skipped silently and
    // tried again by the next sync that lists it), kept ids stay as they are.
    // Changes already noted stay pending.
    void syncWatchedDirectories(const std::vector<Directory>& directories);

    // Stops watching everything and forgets pending changes.
    void stopAll();

    // Settled ids found while no callback is set are dropped.
    void setOnDirectoriesChanged(Callback callback);

    QStringList watchedIDs() const;
    bool isFlushTimerRunning() const;

private:
    void run();
    void readEvents(double now);
    void unwatchLocked(const QString& id);
    void wake();
    static double nowSeconds();

    const Options options_;
    DirectoryWatchDebouncer debouncer_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;

    mutable std::mutex lock_;
    std::map<QString, int> watchOf_;
    std::map<int, std::set<QString>> idsOf_;
    bool timerRunning_ = false;
    double nextFire_ = 0;
    bool stopping_ = false;
    std::shared_ptr<const Callback> callback_;

    std::thread worker_;
};

} // namespace mirel
