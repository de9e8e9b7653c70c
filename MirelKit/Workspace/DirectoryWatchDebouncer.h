#pragma once

#include <map>
#include <mutex>

#include <QString>
#include <QStringList>

namespace mirel {

// Coalesces the change events of watched folders: a folder is due once it
// has been quiet for the interval. Times are seconds on any clock the caller
// chooses; only differences matter. Safe from any thread.
class DirectoryWatchDebouncer final {
public:
    static constexpr double minimumInterval = 0.01;

    explicit DirectoryWatchDebouncer(double intervalSeconds);

    double intervalSeconds() const { return interval_; }

    // Notes an event in `directoryID` at `now`, replacing an earlier one.
    void record(const QString& directoryID, double now);

    // The ids quiet for at least the interval at `now`, ascending; they are
    // forgotten, the others stay pending.
    QStringList flushDue(double now);

    void clear();
    bool hasPending() const;

private:
    const double interval_;
    mutable std::mutex lock_;
    std::map<QString, double> lastEventAt_;
};

} // namespace mirel
