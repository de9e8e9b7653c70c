#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include <QString>
#include <QThreadPool>

namespace mirel::app {

// Runs the session's file writes off the main thread, one at a time, in the
// order they were asked for. A write submitted under a key whose earlier
// write has not started yet replaces that one in its place in the queue, so
// a burst of saves of one file costs one write of its last content. The
// destructor waits for everything queued, so the last state reaches disk.
class StateWriteQueue final {
public:
    StateWriteQueue();
    ~StateWriteQueue();
    StateWriteQueue(const StateWriteQueue&) = delete;
    StateWriteQueue& operator=(const StateWriteQueue&) = delete;

    // `job` must not throw and must not touch main-thread objects.
    void submit(const QString& key, std::function<void()> job);
    // Blocks until every write submitted before the call has run.
    void waitForIdle();

private:
    void drain();

    std::mutex lock_;
    std::condition_variable idle_;
    std::deque<QString> order_;
    std::map<QString, std::function<void()>> jobs_;
    bool running_ = false;
    QThreadPool pool_;
};

} // namespace mirel::app
