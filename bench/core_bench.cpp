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
    bool SendShortMessage(std::uint32_t word, MessageTime, MessageRole) override {
        last = word;
        ++count;
        return true;
    }
    std::uint32_t last = 0;
    std::int64_t count = 0;
};

// Note On, channel 1, velocity 100, the note naming the combination.
constexpr std::uint32_t WordOf(std::uint32_t combination) {
    return 0x90u | (59u + combination) << 8 | 100u << 16;
}

AssignmentMap FullMap() {
    AssignmentMap map;
    for (std::uint8_t i = 0; i < kAssignmentCount; ++i) {
        map.Set(i, Assignment{0, KindByte(MessageKind::NoteOn), static_cast<std::uint8_t>(60 + i),
                              100, 1});
    }
    return map;
}

// One press and one release: two reports, one word to the sink.
void BM_PressAndRelease(benchmark::State& state) {
    const AssignmentMap map = FullMap();
    LastWordSink sink;
    PedalHandler pedals(map, sink);
    pedals.SetIndicatorListener([](int i) { benchmark::DoNotOptimize(i); });
    std::uint32_t combo = 1, sent = 0;
    for (auto _ : state) {
        pedals.HandlePedals(combo | combo << 8);
        pedals.HandlePedals(combo << 8);
        sent = combo;
        combo = combo % 15 + 1;
        benchmark::DoNotOptimize(sink.last);
    }
    // One word per press, the pressed combination's own.
    if (sink.count != state.iterations() || sink.last != WordOf(sent))
        state.SkipWithError("a press sent a wrong word or not exactly one");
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
    // Only the first report of the chord sends.
    if (sink.count != 1 || sink.last != WordOf(1))
        state.SkipWithError("a latched report sent a word");
}
BENCHMARK(BM_LatchedReport);

} // namespace
