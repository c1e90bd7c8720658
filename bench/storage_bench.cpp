// What loading and saving a preset costs: a full 15-slot file, read and written for real.
#include "core/AssignmentMap.h"
#include "storage/IniFile.h"
#include "storage/Preset.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace quorvane;

// A fresh directory under base, removed at the end of the benchmark.
class BenchDir {
public:
    explicit BenchDir(const char* base) {
        std::string pattern = std::string(base) + "/qv-bench-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern + "/";
    }
    ~BenchDir() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    bool ok() const { return !path_.empty(); }
    std::string File(const char* name) const { return path_ + name; }

private:
    std::string path_;
};

AssignmentMap FullMap() {
    AssignmentMap map;
    for (std::uint8_t n = 0; n < kAssignmentCount; ++n) {
        map.Set(n, Assignment{n, static_cast<std::uint8_t>(n % 5),
                              static_cast<std::uint8_t>(60 + n), 100, 1});
    }
    return map;
}

// /tmp is a disk here; /dev/shm is memory, which shows the cost without the disk's flushes.
const char* Base(const benchmark::State& state) {
    return state.range(0) ? "/dev/shm" : "/tmp";
}

void BM_LoadPreset(benchmark::State& state) {
    BenchDir dir(Base(state));
    if (!dir.ok())
        return state.SkipWithError("no temporary directory");
    const std::string path = dir.File("full.qv");
    const FileOps files = SystemFileOps();
    SavePreset(path, FullMap(), files);
    for (auto _ : state) {
        AssignmentMap loaded = LoadPreset(path, files);
        benchmark::DoNotOptimize(loaded);
    }
    if (LoadPreset(path, files) != FullMap())
        state.SkipWithError("the preset read back differs from the one saved");
}
BENCHMARK(BM_LoadPreset)->ArgName("memory")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Over an existing full file: read, 75 entries changed, temporary file, flush, rename.
void BM_SavePreset(benchmark::State& state) {
    BenchDir dir(Base(state));
    if (!dir.ok())
        return state.SkipWithError("no temporary directory");
    const std::string path = dir.File("full.qv");
    const FileOps files = SystemFileOps();
    AssignmentMap map = FullMap();
    SavePreset(path, map, files);
    std::uint8_t value = 0;
    for (auto _ : state) {
        Assignment changed = map.At(0);
        changed.data1 = ++value;
        map.Set(0, changed);
        SavePreset(path, map, files);
    }
    if (LoadPreset(path, files) != map)
        state.SkipWithError("the last save does not read back");
}
BENCHMARK(BM_SavePreset)->ArgName("memory")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
