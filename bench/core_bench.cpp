// The pedal-to-MIDI core's own cost per report: the press rule through the assignment's send to
// the sink.
#include "core/AssignmentMap.h"
#include "core/MessageKind.h"
#include "core/PedalHandler.h"

#include <benchmark/benchmark.h>

namespace {

using namespace quorvane;

class LastWordSink : public ShortMessageSink {
public:
    void SendShortMessage(std::uint32_t word) override { last = word; }
    std::uint32_t last = 0;
};

AssignmentMap FullMap() {
    AssignmentMap map;
    for (std::uint8_t i = 0; i < kAssignmentCount; ++i) {
        map.At(i) = Assignment{
            0, KindByte(MessageKind::NoteOn), static_cast<std::uint8_t>(60 + i), 100, 0, 1};
        map.DeriveStatus(i);
    }
    return map;
}

// One press and one release: two reports, one word to the sink.
void BM_PressAndRelease(benchmark::State& state) {
    const AssignmentMap map = FullMap();
    LastWordSink sink;
    PedalHandler pedals(map, sink);
    pedals.SetIndicatorListener([](int i) { benchmark::DoNotOptimize(i); });
    std::uint32_t combo = 1;
    for (auto _ : state) {
        pedals.HandlePedals(combo | combo << 8);
        pedals.HandlePedals(combo << 8);
        combo = combo % 15 + 1;
        benchmark::DoNotOptimize(sink.last);
    }
}
BENCHMARK(BM_PressAndRelease);

// A report while latched: the cheap path taken by every extra pedal of a chord.
void BM_LatchedReport(benchmark::State& state) {
    const AssignmentMap map = FullMap();
    LastWordSink sink;
    PedalHandler pedals(map, sink);
    pedals.SetIndicatorListener([](int i) { benchmark::DoNotOptimize(i); });
    pedals.HandlePedals(0x0001);
    for (auto _ : state)
        pedals.HandlePedals(0x0003);
    benchmark::DoNotOptimize(sink.last);
}
BENCHMARK(BM_LatchedReport);

} // namespace
