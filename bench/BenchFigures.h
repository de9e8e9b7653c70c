#pragma once

// Figures every benchmark reports, without Qt: times in milliseconds, the
// calling thread's own CPU time and percentiles.
#include <algorithm>
#include <chrono>
#include <time.h>
#include <vector>

namespace mirel::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time the calling thread has used, in ms.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The value at fraction `p` (0 to 1) of the sorted values; 0 for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * double(v.size() - 1))];
}

} // namespace mirel::bench
