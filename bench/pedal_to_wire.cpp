// Pedal to wire through the program as it runs: the real Program with its main window (on the
// offscreen platform), the real pedalboard over SDL with a virtual joystick, and the real MIDI
// port over the program's own JACK client, sending into a receiving JACK client on a JACK server of
// the run's own. The program reads its settings file (the receiver as MIDI device, the sampling
// period) and its default preset (button 1: Note On 60, velocity 100, channel 1) as it does at
// start-up.
//
// Each press is stamped four times (CLOCK_MONOTONIC):
//   pressed  the virtual pedal goes down;
//   sampled  the capture's timer handler calls the SDL read that sees it (stamped before the
//            read);
//   sent     the JACK output's Send has returned for the press's word (it is in the ring the
//            process callback empties);
//   arrived  the receiver's JACK process cycle that delivers it.
// The gaps: pressed to sampled is the wait for the next sample (the sampling period's share);
// sampled to sent is the program's own share (the SDL read, the pedal event queued and
// dispatched by the event loop, the press rule, the indicator's 15 radio buttons, the
// assignment, the word check, the hand-over); sent to arrived is the JACK output's placement
// (one JACK period after the pedal's moment) and JACK.
//
// The stamps come from thin wrappers around the real joystick and MIDI backends, handed to the
// real Pedalboard and MidiPort as any backend is; the program's classes run unchanged. A lost
// message, a wrong byte, an indicator that did not move or any box the program asked for fails
// the benchmark (and the program's exit code).
//
//   pedal_to_wire_bench [--short] [--split] [benchmark options]
// --short presses 100 times per period instead of 1,000 (the test command's run). --split
// splits the program's share with three more stamps: after the SDL read, when the queued pedal
// event reaches the program (an event filter on it), and when the word enters the MIDI
// backend; the filter and the stamps add a little to what they measure. With
// QUORVANE_LATENCY_CSV_DIR set, every press's stamps and gaps go to
// DIR/pedal_to_wire_<period>ms.csv for bench/plot-latency.py. Each period runs on a JACK server
// of its own (256 frames), which QUORVANE_BENCH_JACK_SERVER names (default quorvane-bench-PID).
#include "BenchRun.h"
#include "JackServer.h"
#include "SdlJoystickWrapper.h"
#include "Stage.h"
#include "app/Program.h"
#include "core/MessageKind.h"
#include "devices/midi/MidiPort.h"
#include "devices/midi/jack/MidiOutJack.h"
#include "devices/pedals/Pedalboard.h"
#include "storage/Preset.h"
#include "tests/jack/JackReceiver.h"
#include "tests/pedal/PedalFixture.h"
#include "ui/Application.h"
#include "ui/UserServices.h"

#include <QEventLoop>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

namespace {

using namespace quorvane;
using test::MonotonicNs;
using namespace std::chrono_literals;

bool splitShare = false;

// The real SDL backend; tells the bench when each sample was asked for and what it read.
class StampingJoystick final : public bench::SdlJoystickWrapper {
public:
    std::function<void(std::int64_t calledNs, std::uint32_t state)> onSample;
    std::int64_t readNs = 0; // with --split: when the last SDL read returned

    std::optional<std::uint32_t> SampleButtons(std::uint32_t id) override {
        const std::int64_t called = MonotonicNs();
        const auto state = SdlJoystickWrapper::SampleButtons(id);
        if (splitShare)
            readNs = MonotonicNs();
        if (state && onSample)
            onSample(called, *state);
        return state;
    }
};

// The real JACK output; tells the bench when each message's Send has returned.
class StampingMidiOut final : public MidiOutBackend {
public:
    std::function<void(std::int64_t sentNs)> onSent;
    std::int64_t enteredNs = 0; // with --split: when the last message was handed over

    std::vector<std::string> Destinations() override { return jack_.Destinations(); }
    void Route(PickDestination pick, RouteDone done) override {
        jack_.Route(std::move(pick), std::move(done));
    }
    void AwaitRoutes() override { jack_.AwaitRoutes(); }
    bool Send(std::span<const std::uint8_t> message, MessageTime when, MessageRole role) override {
        if (splitShare)
            enteredNs = MonotonicNs();
        const bool taken = jack_.Send(message, when, role);
        if (onSent)
            onSent(MonotonicNs());
        return taken;
    }
    bool Serving() const override { return jack_.Serving(); }
    void Release() override { jack_.Release(); }

private:
    MidiOutJack jack_;
};

// The program's boxes: none may appear in this set-up; each one asked for is kept and fails
// the run.
class NoBoxes : public UserServices {
public:
    void SetTitle(const std::string&) override {}
    void ShowMessage(const std::string& text) override { asked.push_back(text); }
    void ShowError(const std::string& text) override { asked.push_back(text); }
    bool ConfirmOverwrite() override { return false; }
    std::optional<std::string> AskLoadPath(const std::string&) override { return std::nullopt; }
    std::optional<std::string> AskSavePath(const std::string&) override { return std::nullopt; }
    std::vector<std::string> asked;
};

NoBoxes& ApplicationErrors() {
    static NoBoxes errors;
    return errors;
}

// With --split: when a queued call (the pedal event) is delivered to the object watched.
class QueuedCallStamp : public QObject {
public:
    std::int64_t deliveredNs = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            deliveredNs = MonotonicNs();
        return false;
    }
};

struct Press {
    std::int64_t pressed = 0, sampled = 0, sent = 0, arrived = 0;
    std::int64_t read = 0, delivered = 0, entered = 0; // --split only
};

struct Spread {
    double p50us, p99us, maxus;
};

// Nearest-rank percentiles, in us.
Spread SpreadOf(const std::vector<std::int64_t>& ns) {
    std::vector<double> us;
    for (const std::int64_t n : ns)
        us.push_back(static_cast<double>(n) / 1000.0);
    return {test::NearestRank(us, 0.5), test::NearestRank(us, 0.99), test::NearestRank(us, 1.0)};
}

// One line per press: the stamps in ns (CLOCK_MONOTONIC) and the gaps in us.
bool WriteCsv(const std::string& path, const std::vector<Press>& presses) {
    try {
        test::CsvWriter csv(path, {"press", "pressed_ns", "sampled_ns", "sent_ns", "arrived_ns",
                                   "sampling_us", "program_us", "wire_us", "total_us"});
        const auto us = [](std::int64_t ns) {
            return test::Fixed{static_cast<double>(ns) / 1000.0, 3};
        };
        for (std::size_t i = 0; i < presses.size(); ++i) {
            const Press& p = presses[i];
            csv.Row(i, p.pressed, p.sampled, p.sent, p.arrived, us(p.sampled - p.pressed),
                    us(p.sent - p.sampled), us(p.arrived - p.sent), us(p.arrived - p.pressed));
        }
        return csv.Close();
    } catch (const std::exception&) {
        return false;
    }
}

void BM_PedalToWire(benchmark::State& state, std::size_t count, int period) {
    for (auto _ : state) {
        test::JackServer server("bench");
        if (!server.Started()) {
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
        // The receiver is the program's MIDI device: its place among the server's inputs.
        const int device = receiver->InputDeviceNumber();
        QTemporaryDir dir;
        if (device < 0 || !dir.isValid()) {
            state.SkipWithError("no receiver port or no temporary directory");
            return;
        }
        const std::string where = dir.path().toStdString() + "/";
        Settings settings;
        settings.midiDevice = static_cast<std::int16_t>(device);
        settings.pollingPeriodMs = period;
        test::WriteSettingsFile(SettingsLocation{where}, settings);
        AssignmentMap preset;
        preset.Set(0, Assignment{0, KindByte(MessageKind::NoteOn), 60, 100, 1});
        SavePreset(SettingsLocation{where}.DefaultPresetPath(), preset, SystemFileOps());

        // Attached before the program probes, so it is joystick 1.
        pedaltest::VirtualJoystick joystick(4);
        auto joystickBackend = std::make_unique<StampingJoystick>();
        StampingJoystick& samples = *joystickBackend;
        auto midiBackend = std::make_unique<StampingMidiOut>();
        StampingMidiOut& sends = *midiBackend;
        MidiPort midi(std::move(midiBackend));
        Pedalboard pedals(std::move(joystickBackend));
        ProgramState programState;
        NoBoxes boxes;
        const FileOps files = SystemFileOps();
        Program program({
            .services = boxes,
            .midi = midi,
            .pedals = pedals,
            .state = programState,
            .settings = SettingsLocation{where},
            .files = files,
            .makeTray = {},
            .openLink = [](const QUrl&) {},
        });
        RunReportingErrors(boxes, [&] { program.StartUp(); });
        MainWindow& window = program.Window();
        window.show();
        if (!joystick.Ready() || pedals.CapturePeriodMs() != period || !boxes.asked.empty()) {
            state.SkipWithError(boxes.asked.empty() ? "no pedalboard sampled at the asked period"
                                                    : boxes.asked.front().c_str());
            return;
        }
        auto* firstIndicator = window.findChild<QRadioButton*>(QStringLiteral("indicatorItem1"));
        QueuedCallStamp delivery;
        if (splitShare)
            program.installEventFilter(&delivery);

        std::vector<Press> presses(count);
        std::size_t current = 0;
        bool pressing = false;
        std::size_t indicatorMissed = 0;
        QEventLoop loop;
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> phase(0, period - 1);
        std::function<void()> pressNext = [&] {
            if (current == count) {
                loop.quit();
                return;
            }
            presses[current].pressed = MonotonicNs();
            pressing = true;
            joystick.Set(1, true);
        };
        // Both are called on the pedal thread, stamped there, and carried on here, in order.
        samples.onSample = [&](std::int64_t called, std::uint32_t s) {
            QMetaObject::invokeMethod(
                &loop,
                [&, called, s, read = samples.readNs] {
                    if (pressing && (s & 1) != 0 && presses[current].sampled == 0) {
                        presses[current].sampled = called;
                        presses[current].read = read;
                    }
                });
        };
        sends.onSent = [&](std::int64_t sent) {
            QMetaObject::invokeMethod(&loop, [&, sent, entered = sends.enteredNs] {
                if (!pressing)
                    return; // counted at the receiver as unexpected
                presses[current].sent = sent;
                presses[current].delivered = delivery.deliveredNs;
                presses[current].entered = entered;
                pressing = false;
                ++current;
                // Release soon; press again once the release was surely sampled, at a random
                // phase of the sampling period.
                QTimer::singleShot(5ms, Qt::PreciseTimer, &loop, [&] {
                    // By now the press is done with: the indicator shows button 1.
                    pedals.TakeNews();
                    if (firstIndicator == nullptr || !firstIndicator->isChecked())
                        ++indicatorMissed;
                    joystick.Set(1, false);
                    QTimer::singleShot(std::chrono::milliseconds(period + 5 + phase(rng)),
                                       Qt::PreciseTimer, &loop, pressNext);
                });
            });
        };

        QTimer::singleShot(100ms, Qt::PreciseTimer, &loop, pressNext);
        QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(count) * 4 * period + 5000),
                           &loop, &QEventLoop::quit);
        loop.exec();
        RunReportingErrors(boxes, [&] { program.ShutDown(); });
        samples.onSample = nullptr;
        sends.onSent = nullptr;

        if (current != count) {
            state.SkipWithError("presses stalled: a press sent nothing");
            return;
        }
        receiver->WaitFor(count + 1, 500ms); // anything sent twice shows up too
        const auto got = receiver->Messages();
        if (got.size() != count) {
            std::printf("\n%zu presses, %zu messages arrived\n", count, got.size());
            state.SkipWithError("messages lost or added on the way to the receiver");
            return;
        }
        if (indicatorMissed != 0 || !boxes.asked.empty()) {
            state.SkipWithError(indicatorMissed != 0 ? "the indicator did not show button 1"
                                                     : boxes.asked.front().c_str());
            return;
        }
        std::vector<std::int64_t> total, sampling, own, wire;
        for (std::size_t i = 0; i < count; ++i) {
            if (got[i].bytes != std::vector<std::uint8_t>{0x90, 60, 100}) {
                state.SkipWithError("wrong bytes arrived");
                return;
            }
            auto& p = presses[i];
            p.arrived = got[i].monotonicNs;
            total.push_back(p.arrived - p.pressed);
            sampling.push_back(p.sampled - p.pressed);
            own.push_back(p.sent - p.sampled);
            wire.push_back(p.arrived - p.sent);
        }
        const Spread t = SpreadOf(total), s = SpreadOf(sampling), g = SpreadOf(own),
                     w = SpreadOf(wire);
        state.counters["total_p50_us"] = t.p50us;
        state.counters["total_p99_us"] = t.p99us;
        state.counters["program_p50_us"] = g.p50us;
        state.counters["program_p99_us"] = g.p99us;
        std::printf("\npedal to wire over %zu presses, every one 90 3c 64 and arrived once; "
                    "sampling period %d ms, JACK period %.0f us\n"
                    "  %-44s %10s %10s %10s\n",
                    count, period, static_cast<double>(receiver->PeriodNs()) / 1000.0, "part",
                    "median us", "p99 us", "max us");
        const auto row = [](const char* name, const Spread& x) {
            std::printf("  %-44s %10.1f %10.1f %10.1f\n", name, x.p50us, x.p99us, x.maxus);
        };
        row("press to sample (sampling period)", s);
        row("timer to the hand-over (the program)", g);
        row("hand-over to receiver (placement, JACK)", w);
        row("total", t);
        if (splitShare) {
            std::vector<std::int64_t> read, queued, handled, send;
            for (const Press& p : presses) {
                read.push_back(p.read - p.sampled);
                queued.push_back(p.delivered - p.read);
                handled.push_back(p.entered - p.delivered);
                send.push_back(p.sent - p.entered);
            }
            std::printf("  the program's share, split:\n");
            row("  SDL read", SpreadOf(read));
            row("  pedal event queued, delivered to Program", SpreadOf(queued));
            row("  press rule, assignment, word to backend", SpreadOf(handled));
            row("  the hand-over", SpreadOf(send));
        }
        if (const char* csv = std::getenv("QUORVANE_LATENCY_CSV_DIR"); csv && *csv) {
            const std::string path =
                std::string(csv) + "/pedal_to_wire_" + std::to_string(period) + "ms.csv";
            if (WriteCsv(path, presses))
                std::printf("  per-press timings written to %s\n", path.c_str());
            else
                state.SkipWithError("the CSV file cannot be written");
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    bool quick = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--short") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--split") == 0)
            splitShare = true;
        else
            argv[kept++] = argv[i];
    argc = kept;
    // The main window needs a platform; none needs a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv, ApplicationErrors());

    const std::size_t presses = quick ? 100 : 1000;
    for (const int period : {20, 10}) {
        const std::string name = "PedalToWire/presses:" + std::to_string(presses) +
                                 "/period_ms:" + std::to_string(period);
        benchmark::RegisterBenchmark(name.c_str(), BM_PedalToWire, presses, period)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int result = bench::RunBenchmarks();
    for (const std::string& text : ApplicationErrors().asked)
        std::fprintf(stderr, "error box: %s\n", text.c_str());
    return ApplicationErrors().asked.empty() ? result : 1;
}
