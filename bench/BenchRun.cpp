/*
 * The library hands finished runs to the reporter, which keeps the error texts while the console
 * report is printed, and those texts decide the exit code afterwards.
 */
#include "BenchRun.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace quorvane::bench {

namespace {

// The console report, remembering every run that ended in an error.
class ErrorKeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.error_occurred)
                errors.push_back(run.benchmark_name() + ": " + run.error_message);
        // The base class does the printing, so without this call the console would show no
        // results.
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<std::string> errors;
};

} // namespace

int RunBenchmarks() {
    ErrorKeepingReporter reporter;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // An empty selection leaves no errors behind and would otherwise count as a success.
    if (ran == 0) {
        std::fprintf(stderr, "no benchmark matched the filter\n");
        return 1;
    }
    for (const std::string& error : reporter.errors)
        std::fprintf(stderr, "FAILED %s\n", error.c_str());
    return reporter.errors.empty() ? 0 : 1;
}

} // namespace quorvane::bench
