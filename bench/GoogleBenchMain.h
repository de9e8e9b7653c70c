#pragma once

// The main() of the Google Benchmark files: the machine's load goes into the
// context printed above the table, and again below it, so that every figure
// of the run is read against the load it was measured under.
#include <benchmark/benchmark.h>

#include "BenchFigures.h"

#define MIREL_BENCHMARK_MAIN()                                                                          \
    int main(int argc, char** argv) {                                                                   \
        benchmark::Initialize(&argc, argv);                                                             \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {                                       \
            return 1;                                                                                   \
        }                                                                                               \
        benchmark::AddCustomContext("machine", mirel::bench::machineLoad());                            \
        benchmark::RunSpecifiedBenchmarks();                                                            \
        mirel::bench::printMachineLoad("");                                                             \
        benchmark::Shutdown();                                                                          \
        return 0;                                                                                       \
    }                                                                                                   \
    static_assert(true)
