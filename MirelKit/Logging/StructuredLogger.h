#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <QString>

#include "Seams/LogEvent.h"
#include "Seams/SyncClock.h"

namespace mirel {

// A front for a LogSink that stamps, redacts and de-duplicates: a record whose
// module, event and "sessionId" field repeat within the window after the last
// one emitted is dropped and counted, and the count rides along as
// "suppressedCount" on the next record of that kind that gets through. The
// window is fixed from the last emitted record; dropped ones do not extend it.
//
// One entry per distinct (module, event, session) is kept for the logger's
// life, so a long-lived logger fed many sessions grows with them.
class StructuredLogger {
public:
    StructuredLogger(std::shared_ptr<LogSink> sink, std::shared_ptr<SyncClock> clock,
                     double dedupWindowSeconds);

    // Safe from any thread; the sink is called outside the lock.
    void log(const QString& level, const QString& module, const QString& event, const LogFields& fields = {});

private:
    struct DedupEntry {
        SyncClock::TimePoint lastEmitted;
        int64_t suppressed = 0;
    };

    std::shared_ptr<LogSink> sink_;
    std::shared_ptr<SyncClock> clock_;
    double dedupWindowSeconds_;
    std::mutex lock_;
    std::map<QString, DedupEntry> dedupMap_;
};

} // namespace mirel
