#pragma once

namespace quorvane::bench {

// Runs the benchmarks the command line selects (after benchmark::Initialize) with the usual
// console report. Returns 1 when any of them stopped with an error (a lost message, a wrong
// byte, a missing device) or when the filter selected none, 0 otherwise: a broken benchmark
// fails its caller instead of printing a figure.
int RunBenchmarks();

} // namespace quorvane::bench
