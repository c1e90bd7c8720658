// What loading and saving a preset costs: a full 15-slot file, read and written for real.
#include "core/ButtonMap.h"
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

void FillMap() {
    for (std::uint8_t n = 0; n < kButtonCount; ++n) {
        ButtonMap[n] = ButtonSlot{
            n, static_cast<std::uint8_t>(n % 5), static_cast<std::uint8_t>(60 + n), 100, 0, 1};
        UpdateStatusByte(n);
    }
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
    FillMap();
    SavePreset(path);
    for (auto _ : state) {
        LoadPreset(path);
        benchmark::DoNotOptimize(ButtonMap);
    }
}
BENCHMARK(BM_LoadPreset)->ArgName("memory")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Over an existing full file: read, 75 entries changed, temporary file, flush, rename.
void BM_SavePreset(benchmark::State& state) {
    BenchDir dir(Base(state));
    if (!dir.ok())
        return state.SkipWithError("no temporary directory");
    const std::string path = dir.File("full.qv");
    FillMap();
    SavePreset(path);
    std::uint8_t value = 0;
    for (auto _ : state) {
        ButtonMap[0].Par1 = ++value;
        SavePreset(path);
    }
}
BENCHMARK(BM_SavePreset)->ArgName("memory")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
