#include "Workspace/WorkspaceDirectoryWatcher.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>

namespace mirel {

namespace {

// Entries added, removed or renamed, and the folder itself moved or deleted.
// IN_MODIFY, IN_CLOSE_WRITE and IN_ATTRIB are left out on purpose: content
// written into a file is not a change of the folder's listing.
constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

WorkspaceDirectoryWatcher::Options sanitized(WorkspaceDirectoryWatcher::Options o) {
    const WorkspaceDirectoryWatcher::Options defaults;
    if (!(o.flushPeriodSeconds > 0) || !std::isfinite(o.flushPeriodSeconds)) {
        o.flushPeriodSeconds = defaults.flushPeriodSeconds;
    }
    return o;
}

} // namespace

WorkspaceDirectoryWatcher::WorkspaceDirectoryWatcher() : WorkspaceDirectoryWatcher(Options{}) {}

WorkspaceDirectoryWatcher::WorkspaceDirectoryWatcher(Options options)
    : options_(sanitized(options)), debouncer_(options.intervalSeconds) {
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Without either descriptor nothing can be watched; the watcher then
    // stays idle and every sync finds no folder it can watch.
    if (inotifyFd_ >= 0 && wakeFd_ >= 0) {
        worker_ = std::thread([this] { run(); });
    }
}

WorkspaceDirectoryWatcher::~WorkspaceDirectoryWatcher() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake();
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();
        } else {
            worker_.join();
        }
    }
    if (inotifyFd_ >= 0) {
        ::close(inotifyFd_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

double WorkspaceDirectoryWatcher::nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void WorkspaceDirectoryWatcher::wake() {
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

void WorkspaceDirectoryWatcher::unwatchLocked(const QString& id) {
    auto it = watchOf_.find(id);
    if (it == watchOf_.end()) {
        return;
    }
    const int wd = it->second;
    watchOf_.erase(it);
    auto ids = idsOf_.find(wd);
    if (ids == idsOf_.end()) {
        return;
    }
    ids->second.erase(id);
    // Two ids may name one folder (a workspace inside another); the kernel
    // gives them one watch, removed with the last of them.
    if (ids->second.empty()) {
        idsOf_.erase(ids);
        ::inotify_rm_watch(inotifyFd_, wd);
    }
}

void WorkspaceDirectoryWatcher::syncWatchedDirectories(const std::vector<Directory>& directories) {
    std::map<QString, QString> wanted;
    for (const Directory& d : directories) {
        wanted.emplace(d.id, d.path);
    }
    bool startTimer = false;
    {
        std::lock_guard guard(lock_);
        std::vector<QString> gone;
        for (const auto& [id, wd] : watchOf_) {
            if (!wanted.count(id)) {
                gone.push_back(id);
            }
        }
        for (const QString& id : gone) {
            unwatchLocked(id);
        }
        if (inotifyFd_ >= 0) {
            for (const auto& [id, path] : wanted) {
                if (watchOf_.count(id)) {
                    continue;
                }
                const int wd =
                    ::inotify_add_watch(inotifyFd_, QFile::encodeName(path).constData(), kWatchMask);
                if (wd < 0) {
                    continue;
                }
                watchOf_[id] = wd;
                idsOf_[wd].insert(id);
            }
        }
        if (!watchOf_.empty() && !timerRunning_) {
            timerRunning_ = true;
            nextFire_ = nowSeconds() + options_.flushPeriodSeconds;
            startTimer = true;
        } else if (watchOf_.empty()) {
            timerRunning_ = false;
        }
    }
    if (startTimer) {
        wake();
    }
}

void WorkspaceDirectoryWatcher::stopAll() {
    {
        std::lock_guard guard(lock_);
        for (const auto& [wd, ids] : idsOf_) {
            ::inotify_rm_watch(inotifyFd_, wd);
        }
        idsOf_.clear();
        watchOf_.clear();
        timerRunning_ = false;
    }
    debouncer_.clear();
}

void WorkspaceDirectoryWatcher::setOnDirectoriesChanged(Callback callback) {
    std::lock_guard guard(lock_);
    callback_ = callback ? std::make_shared<const Callback>(std::move(callback)) : nullptr;
}

QStringList WorkspaceDirectoryWatcher::watchedIDs() const {
    std::lock_guard guard(lock_);
    QStringList out;
    for (const auto& [id, wd] : watchOf_) {
        out.push_back(id);
    }
    return out;
}

bool WorkspaceDirectoryWatcher::isFlushTimerRunning() const {
    std::lock_guard guard(lock_);
    return timerRunning_;
}

void WorkspaceDirectoryWatcher::readEvents(double now) {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return; // EAGAIN: drained
        }
        QStringList touched;
        {
            std::lock_guard guard(lock_);
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->mask & IN_Q_OVERFLOW) {
                    // Events were lost: any watched folder may have changed.
                    for (const auto& [id, wd] : watchOf_) {
                        touched.push_back(id);
                    }
                    continue;
                }
                auto ids = idsOf_.find(ev->wd);
                if (ids == idsOf_.end()) {
                    continue; // a watch removed by a sync; its late events do not count
                }
                for (const QString& id : ids->second) {
                    touched.push_back(id);
                }
                if (ev->mask & IN_IGNORED) {
                    // The kernel dropped the watch (the folder was deleted or
                    // its file system went away). Forget it so that the next
                    // sync listing the id watches the folder again once it
                    // exists.
                    for (const QString& id : ids->second) {
                        watchOf_.erase(id);
                    }
                    idsOf_.erase(ids);
                }
            }
        }
        for (const QString& id : touched) {
            debouncer_.record(id, now);
        }
    }
}

void WorkspaceDirectoryWatcher::run() {
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard guard(lock_);
            if (stopping_) {
                return;
            }
            if (timerRunning_) {
                const double wait = nextFire_ - nowSeconds();
                timeoutMs = wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000));
            }
        }
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t drained = 0;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &drained, sizeof drained);
        }
        const double now = nowSeconds();
        if (fds[0].revents & POLLIN) {
            readEvents(now);
        }
        std::shared_ptr<const Callback> callback;
        bool fire = false;
        {
            std::lock_guard guard(lock_);
            if (stopping_) {
                return;
            }
            if (timerRunning_ && now >= nextFire_) {
                fire = true;
                while (nextFire_ <= now) {
                    nextFire_ += options_.flushPeriodSeconds;
                }
                callback = callback_;
            }
        }
        if (!fire) {
            continue;
        }
        const QStringList due = debouncer_.flushDue(now);
        if (!due.isEmpty() && callback) {
            (*callback)(due);
        }
    }
}

} // namespace mirel
