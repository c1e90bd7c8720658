// The entry of the benchmark programs that need nothing set up beforehand.
#include "BenchRun.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return quorvane::bench::RunBenchmarks();
}
