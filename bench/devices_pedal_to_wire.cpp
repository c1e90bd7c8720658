// Pedal to wire: a virtual pedal pressed, through the capture, the press rule, the MIDI port
// and JACK, until the bytes arrive at a receiving JACK client. Each press is stamped
// four times (CLOCK_MONOTONIC): pressed, seen by the capture's sample, handed to the MIDI port, and
// arrived at the receiver. The three gaps are the wait for the next sample (the sampling
// period's share), the program's own share, and the wire (RtMidi and the JACK period).
//
// Arguments: the number of presses and the sampling period in ms (20, the program's default of
// twice the shortest period, and 10, the shortest). With QUORVANE_LATENCY_CSV_DIR set, every
// press's four stamps and three gaps go to DIR/pedal_to_wire_<period>ms.csv for plotting
// (bench/plot-latency.py).
//
// Starts its own JACK server on the dummy driver through tests/jack/jackd-start.sh.
#include "core/AssignmentMap.h"
#include "core/MessageKind.h"
#include "core/PedalHandler.h"
#include "devices/MidiPort.h"
#include "devices/PedalCapture.h"
#include "devices/Pedalboard.h"
#include "devices/SdlJoystickBackend.h"
#include "tests/jack/JackReceiver.h"
#include "tests/pedal/PedalFixture.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. RunScript passes it on, so the scripts see the
// JACK variables that BenchJackServer sets.
extern char** environ;

namespace {

using namespace quorvane;
using namespace pedaltest;
using test::MonotonicNs;
using namespace std::chrono_literals;

// Runs a script with two arguments and waits for its end. A failed spawn, a nonzero exit code and
// death by a signal all give false.
bool RunScript(const char* script, const std::string& a, const std::string& b) {
    std::vector<std::string> args{script, a, b};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args is complete before the first one is
    // taken and stays alive through the spawn. The null pointer marks the end of the list.
    for (auto& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, script, nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A JACK server of this run's own, named after the process so parallel runs stay apart.
class BenchJackServer {
public:
    // Nothing is thrown on failure: without a directory, or when the start script fails, ok_ stays
    // false and the caller has to ask Ok().
    BenchJackServer() {
        char dir[] = "/tmp/quorvane-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return;
        dir_ = dir;
        name_ = "quorvane-bench-" + std::to_string(getpid());
        pidFile_ = dir_ + "/jackd.pid";
        // libjack looks up the server name in the environment when a client opens, so both
        // variables are set before the receiver and the MIDI port exist. The second keeps libjack
        // from launching a server by itself.
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        ok_ = RunScript(QUORVANE_JACKD_START, name_, pidFile_);
    }
    // The stop script is given the pid file, so it runs before the directory goes. It also runs
    // after a failed start; an empty dir_ means there is nothing to undo.
    ~BenchJackServer() {
        if (dir_.empty())
            return;
        RunScript(QUORVANE_JACKD_STOP, name_, pidFile_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A copy would stop the same server and delete the same directory a second time.
    BenchJackServer(const BenchJackServer&) = delete;
    BenchJackServer& operator=(const BenchJackServer&) = delete;
    bool Ok() const { return ok_; }

private:
    std::string dir_, name_, pidFile_;
    bool ok_ = false;
};

// The real SDL backend, telling the bench what each sample read.
class StampingBackend final : public JoystickBackend {
public:
    std::function<void(std::uint32_t)> onSample;

    std::uint32_t DriverCount() override { return real_.DriverCount(); }
    ProbeResult ProbeJoystick(std::uint32_t id) override { return real_.ProbeJoystick(id); }
    bool ReadCaps(std::uint32_t id, JoystickCaps& caps) override {
        return real_.ReadCaps(id, caps);
    }
    // The hook runs after the real read and before the capture gets the value, so reading the
    // device counts towards the sampling gap. A read without a value is not reported.
    std::optional<std::uint32_t> SampleButtons(std::uint32_t id) override {
        const auto s = real_.SampleButtons(id);
        if (s && onSample)
            onSample(*s);
        return s;
    }
    void Release(std::uint32_t id) override { real_.Release(id); }

private:
    SdlJoystickBackend real_;
};

// Hands each word on to the port, with a hook before it.
class TappedSink : public ShortMessageSink {
public:
    explicit TappedSink(ShortMessageSink& next) : next_(next) {}
    // The first hook runs ahead of the port, which puts the port's own sending time into the wire
    // gap. The second runs once the port has returned, so scheduling the next press does not delay
    // this one.
    void SendShortMessage(std::uint32_t word) override {
        if (before)
            before();
        next_.SendShortMessage(word);
        if (after)
            after();
    }
    std::function<void()> before, after;

private:
    ShortMessageSink& next_;
};

// Stamps in ns on one clock, so they can be subtracted from each other. Zero means not stamped
// yet, which the sample hook relies on; arrived is filled in after the event loop has ended.
struct Press {
    std::int64_t pressed = 0, sampled = 0, sunk = 0, arrived = 0;
};

struct Spread {
    double p50us, p99us, maxus;
};

// Percentiles by nearest rank, from ns to us; ns must not be empty. With 1000 values the median is
// the 500th smallest (index 499) and p99 the 990th (index 989), so both are measured values and
// not interpolated ones.
Spread SpreadOf(std::vector<std::int64_t> ns) {
    std::sort(ns.begin(), ns.end());
    const auto at = [&](double q) {
        const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(ns.size()))) - 1;
        return static_cast<double>(ns[std::min(i, ns.size() - 1)]) / 1000.0;
    };
    return {at(0.5), at(0.99), static_cast<double>(ns.back()) / 1000.0};
}

// One line per press: the stamps in ns (CLOCK_MONOTONIC) and the gaps in us.
bool WriteCsv(const std::string& path, const std::vector<Press>& presses) {
    std::ofstream out(path, std::ios::trunc);
    out << "press,pressed_ns,sampled_ns,sunk_ns,arrived_ns,sampling_us,program_us,wire_us,"
           "total_us\n";
    const auto us = [](std::int64_t ns) { return static_cast<double>(ns) / 1000.0; };
    char line[256];
    for (std::size_t i = 0; i < presses.size(); ++i) {
        const Press& p = presses[i];
        std::snprintf(line, sizeof line, "%zu,%lld,%lld,%lld,%lld,%.3f,%.3f,%.3f,%.3f\n", i,
                      static_cast<long long>(p.pressed), static_cast<long long>(p.sampled),
                      static_cast<long long>(p.sunk), static_cast<long long>(p.arrived),
                      us(p.sampled - p.pressed), us(p.sunk - p.sampled), us(p.arrived - p.sunk),
                      us(p.arrived - p.pressed));
        out << line;
    }
    // Buffered lines may not have reached the disk yet, so the flush comes before the state is
    // read. A file that could not be opened ends up as false here too.
    out.flush();
    return static_cast<bool>(out);
}

void BM_PedalToWire(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto askedPeriod = static_cast<std::int32_t>(state.range(1));
    for (auto _ : state) {
        // Declared first and so destroyed last: the server outlives the receiver and the port that
        // are its clients.
        BenchJackServer server;
        if (!server.Ok()) {
            state.SkipWithError("JACK server did not start");
            return;
        }
        std::optional<test::JackReceiver> receiver;
        try {
            receiver.emplace("quorvane-bench-rx");
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        ProblemRecorder quiet;
        MidiPort port;
        const auto names = port.ListDevices();
        // The position in the device list serves as the device number, so the receiver must be
        // open before the list is taken.
        const auto found = std::find(names.begin(), names.end(), receiver->InputPortName());
        if (found == names.end() ||
            !port.OpenDevice(static_cast<std::int16_t>(found - names.begin()))) {
            state.SkipWithError("receiver's port cannot be opened");
            return;
        }

        AssignmentMap map;
        // Slot 0 belongs to button 1 pressed alone. Its note 60 at velocity 100 is what the check
        // for 0x90, 60, 100 expects at the receiver.
        map.At(0) = Assignment{0, KindByte(MessageKind::NoteOn), 60, 100, 0, 1};
        map.DeriveStatus(0);
        TappedSink sink(port);
        PedalHandler handler(map, sink);

        VirtualJoystick joystick(4);
        auto backend = std::make_unique<StampingBackend>();
        // The pedalboard takes over the backend, so this plain pointer is kept for setting the
        // hook later. It is valid as long as the pedalboard holds the backend.
        StampingBackend* stamps = backend.get();
        Pedalboard pedalboard(std::move(backend));
        pedalboard.Detect(quiet.Listener());
        if (!joystick.Ready() || !quiet.texts.empty()) {
            state.SkipWithError("no virtual pedalboard");
            return;
        }
        const int period = PedalCapture::UsablePeriod(askedPeriod, pedalboard.Caps());
        // An adjusted period would put figures under the wrong period_ms argument, so the run
        // stops instead.
        if (period != askedPeriod) {
            state.SkipWithError("the capture does not sample at the asked period");
            return;
        }

        std::vector<Press> presses(count);
        std::size_t current = 0;
        bool pressing = false;
        QEventLoop loop;
        // The fixed seed repeats the same sequence of phases, which keeps runs comparable.
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> phase(0, period - 1);
        std::function<void()> pressNext = [&] {
            // The end is noticed here and not in the sink, so the last press is still released
            // before the loop quits.
            if (current == count) {
                loop.quit();
                return;
            }
            // Stamped before the button is set, so the time the virtual device needs counts as
            // part of the wait for a sample.
            presses[current].pressed = MonotonicNs();
            pressing = true;
            joystick.Set(1, true);
        };
        stamps->onSample = [&](std::uint32_t s) {
            // Keeps the first sample that shows button 1 down; later samples of the same hold find
            // a nonzero stamp and leave it.
            if (pressing && (s & 1) != 0 && presses[current].sampled == 0)
                presses[current].sampled = MonotonicNs();
        };
        Receiver window;
        window.Listen(pedalboard);
        // The captured word goes through the press rule to the sink and on to the port, which
        // completes the route being timed.
        window.onMessage = [&](std::uint32_t w) { handler.HandlePedals(w); };
        sink.before = [&] { presses[current].sunk = MonotonicNs(); };
        sink.after = [&] {
            // The button is still down while current already points to the next press. Without
            // this, a further sample of the old hold would stamp that press too early.
            pressing = false;
            ++current;
            // Release soon; press again once the release was surely sampled, at a random phase
            // of the sampling period.
            QTimer::singleShot(5ms, Qt::PreciseTimer, &loop, [&] {
                joystick.Set(1, false);
                // At a period of 20 ms the wait is 25 to 44 ms: a whole period and a margin for
                // the release to be sampled, then 0 to 19 ms that spread the presses over the
                // period.
                QTimer::singleShot(std::chrono::milliseconds(period + 5 + phase(rng)),
                                   Qt::PreciseTimer, &loop, pressNext);
            });
        };

        pedalboard.StartCapture(askedPeriod);
        QTimer::singleShot(100ms, Qt::PreciseTimer, &loop, pressNext);
        // A lost press would leave the loop waiting forever, as the sink schedules the next one.
        // The limit for 1000 presses is 85 s at 20 ms and 45 s at 10 ms.
        QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(count) * 4 * period + 5000),
                           &loop, &QEventLoop::quit);
        loop.exec();
        pedalboard.StopCapture();
        // The hooks refer to locals that are destroyed before the sink, so they are detached once
        // the capture has stopped.
        sink.before = nullptr;
        sink.after = nullptr;

        if (current != count) {
            state.SkipWithError("presses stalled");
            return;
        }
        // The last words may still be on their way through JACK when the loop ends. An extra
        // message fails the count below just as a missing one does.
        receiver->WaitFor(count, 2s);
        const auto got = receiver->Messages();
        if (got.size() != count) {
            state.SkipWithError("messages lost on the way to the receiver");
            return;
        }
        std::vector<std::int64_t> total, sampling, program, wire;
        for (std::size_t i = 0; i < count; ++i) {
            if (got[i].bytes != std::vector<std::uint8_t>{0x90, 60, 100}) {
                state.SkipWithError("wrong bytes arrived");
                return;
            }
            // Messages are matched to presses by position, which the equal counts allow. Stamps of
            // 0, 12, 12.05 and 15 ms give gaps of 12000, 50 and 2950 us, together the total of
            // 15000 us.
            auto& p = presses[i];
            p.arrived = got[i].monotonicNs;
            total.push_back(p.arrived - p.pressed);
            sampling.push_back(p.sampled - p.pressed);
            program.push_back(p.sunk - p.sampled);
            wire.push_back(p.arrived - p.sunk);
        }
        // The gaps add up to the total within one press, but their percentiles need not, since the
        // slowest sample and the slowest wire may belong to different presses.
        const Spread t = SpreadOf(total), s = SpreadOf(sampling), g = SpreadOf(program),
                     w = SpreadOf(wire);
        state.counters["total_p50_us"] = t.p50us;
        state.counters["total_p99_us"] = t.p99us;
        state.counters["sampling_p50_us"] = s.p50us;
        state.counters["sampling_p99_us"] = s.p99us;
        state.counters["program_p50_us"] = g.p50us;
        state.counters["program_p99_us"] = g.p99us;
        state.counters["wire_p50_us"] = w.p50us;
        state.counters["wire_p99_us"] = w.p99us;
        state.counters["total_max_us"] = t.maxus;
        state.counters["sampling_max_us"] = s.maxus;
        state.counters["program_max_us"] = g.maxus;
        state.counters["wire_max_us"] = w.maxus;
        std::printf("\npedal to wire over %zu presses; sampling period %d ms, JACK period %.0f us\n"
                    "  %-34s %10s %10s %10s\n",
                    count, period, static_cast<double>(receiver->PeriodNs()) / 1000.0, "part",
                    "median us", "p99 us", "max us");
        const auto row = [](const char* name, const Spread& x) {
            std::printf("  %-34s %10.1f %10.1f %10.1f\n", name, x.p50us, x.p99us, x.maxus);
        };
        row("press to sample (sampling period)", s);
        row("sample to MIDI port (program)", g);
        row("MIDI port to receiver (JACK)", w);
        row("total", t);
        // An unset or empty variable means no file. The period in the name keeps the two
        // registered variants from overwriting each other.
        if (const char* dir = std::getenv("QUORVANE_LATENCY_CSV_DIR"); dir && *dir) {
            const std::string path =
                std::string(dir) + "/pedal_to_wire_" + std::to_string(period) + "ms.csv";
            if (WriteCsv(path, presses))
                std::printf("  per-press timings written to %s\n", path.c_str());
            else
                state.SkipWithError("the CSV file cannot be written");
        }
        port.CloseDevice();
    }
}

BENCHMARK(BM_PedalToWire)
    ->ArgNames({"presses", "period_ms"})
    ->Args({1000, 20})
    ->Args({1000, 10})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
