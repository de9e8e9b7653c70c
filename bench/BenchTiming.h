#pragma once

// Timing helpers shared by the benchmarks of the application's views.

#include <algorithm>
#include <chrono>
#include <time.h>
#include <vector>

namespace mirel::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time this thread has used, in ms.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The value below which the fraction `p` of `v` lies (0 for none).
inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<size_t>(p * double(v.size() - 1))];
}

} // namespace mirel::bench
