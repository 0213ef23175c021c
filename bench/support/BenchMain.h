#pragma once

#include <benchmark/benchmark.h>

namespace tallowpin::bench {

// Runs the benchmarks selected on the command line; the caller creates its application object first.
inline int runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}   // namespace tallowpin::bench
