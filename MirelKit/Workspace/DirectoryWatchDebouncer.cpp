#include "Workspace/DirectoryWatchDebouncer.h"

#include <algorithm>
#include <cmath>

namespace mirel {

DirectoryWatchDebouncer::DirectoryWatchDebouncer(double intervalSeconds)
    : interval_(std::isnan(intervalSeconds) ? minimumInterval : std::max(intervalSeconds, minimumInterval)) {}

void DirectoryWatchDebouncer::record(const QString& directoryID, double now) {
    std::lock_guard guard(lock_);
    lastEventAt_[directoryID] = now;
}

QStringList DirectoryWatchDebouncer::flushDue(double now) {
    std::lock_guard guard(lock_);
    QStringList due;
    for (auto it = lastEventAt_.begin(); it != lastEventAt_.end();) {
        if (interval_ <= now - it->second) {
            due.push_back(it->first);
            it = lastEventAt_.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

void DirectoryWatchDebouncer::clear() {
    std::lock_guard guard(lock_);
    lastEventAt_.clear();
}

bool DirectoryWatchDebouncer::hasPending() const {
    std::lock_guard guard(lock_);
    return !lastEventAt_.empty();
}

} // namespace mirel
