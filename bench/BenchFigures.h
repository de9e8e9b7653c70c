#pragma once

// Figures every benchmark reports, without Qt: times in milliseconds, the
// calling thread's own CPU time and percentiles.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <time.h>
#include <unistd.h>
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

// The machine's one-minute load average and its cores: a figure of latency
// is only as good as the cores left free for what it measures.
inline std::string machineLoad() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) {
            load = 0;
        }
        std::fclose(f);
    }
    char text[96];
    std::snprintf(text, sizeof text, "load average %.1f on %ld cores", load, ::sysconf(_SC_NPROCESSORS_ONLN));
    return text;
}

// The word every benchmark judges a figure by, with the machine's load
// beside it: "met (load average 3.1 on 15 cores)" or "NOT MET (...)".
inline std::string verdict(bool met) {
    return std::string(met ? "met" : "NOT MET") + " (" + machineLoad() + ")";
}

// The machine's load on a line of its own, for figures printed without a
// verdict (compared by eye, or against a floor measured beside them).
inline void printMachineLoad(const char* indent = "  ") {
    std::printf("%smachine: %s\n", indent, machineLoad().c_str());
}

} // namespace mirel::bench
