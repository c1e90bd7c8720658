// What the capture costs while nothing happens: a virtual pedalboard present, nothing pressed,
// sampling at the default period (twice the shortest). CPU time of the whole process (all
// threads, user + system) per second of wall time. Variants: 0 the bare event loop, 1 an empty
// precise timer at the same period (the cost of waking up alone), 2 the capture.
#include "devices/PedalCapture.h"
#include "devices/Pedalboard.h"
#include "tests/pedal/PedalFixture.h"

#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>

namespace {

using namespace quorvane;
using namespace pedaltest;

constexpr int kSeconds = 10;

double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const auto sec = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

void BM_CaptureIdle(benchmark::State& state) {
    const auto variant = state.range(0);
    for (auto _ : state) {
        VirtualJoystick joystick(4);
        ProblemRecorder quiet;
        Pedalboard pedalboard;
        pedalboard.Detect(quiet.Listener());
        if (!joystick.Ready() || !quiet.texts.empty()) {
            state.SkipWithError("no virtual pedalboard");
            return;
        }
        const auto period = 2 * static_cast<std::int32_t>(pedalboard.Caps().shortestPeriodMs);
        Receiver window;
        window.Listen(pedalboard);
        QTimer emptyTimer;
        if (variant == 1) {
            emptyTimer.setTimerType(Qt::PreciseTimer);
            emptyTimer.start(PedalCapture::UsablePeriod(period, pedalboard.Caps()));
        }
        if (variant == 2)
            pedalboard.StartCapture(period);

        // A blocking loop, as in the program: it sleeps between the capture's timer ticks.
        QEventLoop loop;
        QTimer::singleShot(std::chrono::seconds(kSeconds), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        loop.exec();
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

        state.counters["period_ms"] = variant == 1   ? emptyTimer.interval()
                                      : variant == 2 ? pedalboard.CapturePeriodMs()
                                                     : 0;
        state.counters["cpu_ms_per_s"] = 1000.0 * cpu / wall;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["messages"] = static_cast<double>(window.got.size());
        pedalboard.StopCapture();
    }
}

BENCHMARK(BM_CaptureIdle)
    ->ArgName("variant")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
