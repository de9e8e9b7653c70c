#pragma once

// Small helpers of the app benchmarks: the figures of BenchFigures.h, an
// event loop that sleeps between events (so that the thread's CPU time is
// the app's work, not a spin), and the main thread's lateness.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "BenchFigures.h"

namespace mirel::bench {

// Runs the event loop as the app does until `done` holds or `limit` has
// passed; false when it never held. The thread sleeps until an event comes
// (a 5 ms timer wakes it to look again): processEvents() with a time limit
// never sleeps, and its spinning would count as the app's work.
template <typename F> bool runUntil(F done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// How late a 1 ms timer on the calling thread fires while it runs: each
// tick adds to `into` by how much more than 1 ms passed since the tick
// before (or since start()), 0 when on time. Values gather over starts.
class Lateness {
public:
    explicit Lateness(std::vector<double>& into) : into_(into) {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            into_.push_back(std::max(0.0, ms(now - last_) - 1.0));
            last_ = now;
        });
    }
    Lateness(const Lateness&) = delete;
    Lateness& operator=(const Lateness&) = delete;

    void start() {
        last_ = Clock::now();
        tick_.start();
    }
    void stop() { tick_.stop(); }

private:
    std::vector<double>& into_;
    QTimer tick_;
    Clock::time_point last_;
};

// Prints one timed figure: the wall time's median, p95 and maximum beside
// the main thread's CPU median and maximum, and the figure's target.
inline void reportWallAndCpu(const char* what, const std::vector<double>& wall,
                             const std::vector<double>& cpu, const char* target) {
    std::printf("  %s\n    wall median %.2f ms  p95 %.2f ms  max %.2f ms;  main-thread CPU median %.2f ms  "
                "max %.2f ms"
                "   target: %s\n    machine: %s\n",
                what, percentile(wall, 0.5), percentile(wall, 0.95), percentile(wall, 1.0),
                percentile(cpu, 0.5), percentile(cpu, 1.0), target, machineLoad().c_str());
}

} // namespace mirel::bench
