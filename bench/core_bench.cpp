// The pedal-to-MIDI core's own cost per report: UpdButton through SendSlot to the sink.
#include "core/ButtonMap.h"
#include "core/MidiMessage.h"
#include "core/PedalEvents.h"

#include <benchmark/benchmark.h>

namespace {

using namespace quorvane;

void Setup() {
    ResetButtonMap();
    ResetPedalEvents();
    for (std::uint8_t i = 0; i < kButtonCount; ++i) {
        ButtonMap[i] = ButtonSlot{0, mkNoteOn, static_cast<std::uint8_t>(60 + i), 100, 0, 1};
        UpdateStatusByte(i);
    }
    OnIndicator = [](int i) { benchmark::DoNotOptimize(i); };
}

// One press and one release: two reports, one word to the sink.
void BM_PressAndRelease(benchmark::State& state) {
    Setup();
    std::uint32_t last = 0;
    MidiSink = [&last](std::uint32_t w) { last = w; };
    std::uint32_t combo = 1;
    for (auto _ : state) {
        UpdButton(combo | combo << 8);
        UpdButton(combo << 8);
        combo = combo % 15 + 1;
        benchmark::DoNotOptimize(last);
    }
    MidiSink = nullptr;
}
BENCHMARK(BM_PressAndRelease);

// A report while latched: the cheap path taken by every extra pedal of a chord.
void BM_LatchedReport(benchmark::State& state) {
    Setup();
    MidiSink = [](std::uint32_t w) { benchmark::DoNotOptimize(w); };
    UpdButton(0x0001);
    for (auto _ : state)
        UpdButton(0x0003);
    MidiSink = nullptr;
}
BENCHMARK(BM_LatchedReport);

} // namespace
