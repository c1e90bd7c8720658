// How far libjack's frame clock, read in a cycle, runs ahead of that cycle's first frame before and
// after the JACK server stood still: a bare client on a JACK server of the run's own (256 frames,
// QUORVANE_BENCH_JACK_SERVER names it) prints the largest jack_frame_time - jack_last_frame_time
// of its cycles, before a SIGSTOP of STOP ms and then 100 ms at a time after the SIGCONT.
//
//   quorvane_frame_clock_after_stop [--stop-ms STOP] [--after-ms AFTER]
//   quorvane_frame_clock_after_stop --running
//
// --running: on the server that runs (PipeWire's libjack too), no stop: the smallest and the
// largest difference over 3 s.
//
// The JACK output places no message by a clock that runs more than a cycle ahead
// (JackMidiRing::Deliver). Fails only when the server or the client cannot be had.
#include "Stage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <jack/jack.h>
#include <optional>
#include <thread>

namespace {

struct Clock {
    jack_client_t* client = nullptr;
    std::atomic<std::int64_t> ahead{-(1 << 30)};
    std::atomic<std::int64_t> least{1 << 30};
    std::atomic<long> cycles{0};

    static int Process(jack_nframes_t, void* self) {
        auto* c = static_cast<Clock*>(self);
        const auto ahead =
            static_cast<std::int32_t>(jack_frame_time(c->client) - jack_last_frame_time(c->client));
        if (ahead > c->ahead.load())
            c->ahead.store(ahead);
        if (ahead < c->least.load())
            c->least.store(ahead);
        ++c->cycles;
        return 0;
    }
    // The largest difference and the cycles since the last call.
    std::pair<std::int64_t, long> Take() { return {ahead.exchange(0), cycles.exchange(0)}; }
};

} // namespace

int main(int argc, char** argv) {
    using namespace std::chrono;
    int stopMs = 450;
    int afterMs = 600;
    bool running = false;
    quorvane::test::BenchArguments args("quorvane_frame_clock_after_stop",
                                        "bench/frame_clock_after_stop.cpp");
    args.Number("--stop-ms", stopMs);
    args.Number("--after-ms", afterMs);
    args.Flag("--running", running);
    args.Parse(argc, argv);
    if (stopMs < 1 || afterMs < 100)
        args.Usage("a time out of range");
    std::optional<quorvane::test::JackServer> server;
    if (!running) {
        server.emplace("frameclock", 256, false);
        if (!server->Started())
            return 1;
    }
    Clock clock;
    clock.client = jack_client_open("quorvane-frameclock", JackNoStartServer, nullptr);
    if (!clock.client)
        return std::fprintf(stderr, "no JACK client\n"), 1;
    jack_set_process_callback(clock.client, &Clock::Process, &clock);
    jack_activate(clock.client);
    if (running) {
        std::this_thread::sleep_for(3s);
        const auto [ahead, cycles] = clock.Take();
        std::printf("%s, %u frames a period: %ld cycles in 3 s, at most %lld frames ahead (at "
                    "least %lld)\n",
                    jack_get_version_string(), jack_get_buffer_size(clock.client), cycles,
                    static_cast<long long>(ahead), static_cast<long long>(clock.least.load()));
        jack_client_close(clock.client);
        return 0;
    }
    std::this_thread::sleep_for(500ms);
    const auto [before, beforeCycles] = clock.Take();
    std::printf("before the stop: at most %lld frames ahead, %ld cycles in 500 ms\n",
                static_cast<long long>(before), beforeCycles);
    kill(server->Pid(), SIGSTOP);
    std::this_thread::sleep_for(milliseconds(stopMs));
    clock.Take();
    kill(server->Pid(), SIGCONT);
    for (int at = 100; at <= afterMs; at += 100) {
        std::this_thread::sleep_for(100ms);
        const auto [ahead, cycles] = clock.Take();
        std::printf("%4d ms after a %d ms stop: at most %lld frames ahead, %ld cycles\n", at,
                    stopMs, static_cast<long long>(ahead), cycles);
    }
    jack_client_close(clock.client);
    return 0;
}
