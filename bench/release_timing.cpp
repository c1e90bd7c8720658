// How a foot's release reaches an instrument, through the built program: the program on a stage
// of its own (tests/support/Stage.h) with a sustain button, Controller 64 on channel 1 at 127
// with release value 0, a four-button pedalboard preloaded into it whose event device (a FIFO
// standing in for /dev/input/eventN) wakes the program, and a real JACK client as the
// instrument, which stamps every message with the moment its frame stands for, on a JACK server
// of the run's own with the period asked for (default 256 frames; QUORVANE_BENCH_JACK_SERVER
// names it). bench/release_timing.sh runs it on a built tree.
//
//   quorvane_release_timing --program QUORVANE --pedalboard LIB [--jack-period FRAMES]
//       [--joy-period MS] [--releases N] [--seed S] [--csv FILE]
//
// - Each of N tries (default 200): all pedals up for a random 60-100 ms, pedal 1 pressed on a
//   switch that bounces (1 or 2 breaks and makes again, 0.2-0.5 ms apart), held a random
//   40-80 ms, and let go the same way (1 or 2 makes and breaks again).
// - Each try must give exactly two messages: b0 40 7f for the press, then b0 40 00 for the
//   release. Release to wire is the instrument's frame moment of the release message minus the
//   moment the switch opened for good (the pedalboard's log); press to wire, for comparison, is
//   the press message's minus the moment it first closed. Printed: median, p1, p99 and p99 - p1
//   of both, beside what the program aims at: the settle time (one window, at most 20 ms) plus
//   one JACK period for the release, the window plus one period for the press. --csv writes
//   every try's times.
// Exits non-zero when the program fails to come up or end cleanly, or when any try's messages
// are not exactly its press and its release. The count of messages the program put into its JACK
// output, printed at the end, tells one it never sent from one JACK lost on the way.
#include "JackServer.h"
#include "Stage.h"
#include "core/CapturePeriod.h"
#include "core/MessageKind.h"
#include "tests/jack/JackReceiver.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace quorvane::test;

const std::vector<std::uint8_t> kPressBytes{0xB0, 0x40, 0x7F};
const std::vector<std::uint8_t> kReleaseBytes{0xB0, 0x40, 0x00};
// The program settles a release for one window, but never longer than this.
constexpr int kLongestSettleMs = 20;

struct Options {
    BuiltProgram built;
    std::string csv;
    int jackPeriod = 256;
    int joyPeriod = 0; // 0: the program's default
    int releases = 200;
    unsigned seed = 20261226;
};

Options Parse(int argc, char** argv) {
    Options o;
    BenchArguments args("quorvane_release_timing", "bench/release_timing.cpp");
    args.Program(o.built);
    args.Number("--jack-period", o.jackPeriod);
    args.Number("--joy-period", o.joyPeriod);
    args.Number("--releases", o.releases);
    args.Number("--seed", o.seed);
    args.Text("--csv", o.csv);
    args.Parse(argc, argv);
    if (o.releases <= 0)
        args.Usage("--releases must be 1 or more");
    return o;
}

// One try's script and where its two edges lie among the states it plays.
struct Try {
    std::string script;
    std::size_t states = 0;
    std::size_t firstClose = 0; // the press: the switch closes first
    std::size_t lastOpen = 0;   // the release: the switch opens for good
};

// "+GAP STATE" for each state, the first after `before` ms.
Try MakeTry(std::mt19937& random) {
    std::uniform_real_distribution<double> up(60.0, 100.0), hold(40.0, 80.0), flip(0.2, 0.5);
    std::uniform_int_distribution<int> bounces(1, 2);
    Try t;
    char step[32];
    const auto play = [&](double gapMs, int state) {
        std::snprintf(step, sizeof step, "+%.3f %d ", gapMs, state);
        t.script += step;
        ++t.states;
    };
    t.firstClose = t.states;
    play(up(random), 1);
    for (int b = bounces(random); b > 0; --b) {
        play(flip(random), 0);
        play(flip(random), 1);
    }
    play(hold(random), 0);
    for (int b = bounces(random); b > 0; --b) {
        play(flip(random), 1);
        play(flip(random), 0);
    }
    t.lastOpen = t.states - 1;
    return t;
}

struct Spread {
    double p1, p50, p99, min, max;
};

Spread SpreadOf(const std::vector<double>& ms) {
    return {NearestRank(ms, 0.01), NearestRank(ms, 0.5), NearestRank(ms, 0.99),
            *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end())};
}

void PrintSpread(const char* what, const Spread& s, const char* aimText, double aim) {
    std::printf("%s:\n  median %.3f ms, p1 %.3f ms, p99 %.3f ms, p99 - p1 %.3f ms, min %.3f, "
                "max %.3f\n  the aim: %s = %.3f ms; median off by %.3f ms\n",
                what, s.p50, s.p1, s.p99, s.p99 - s.p1, s.min, s.max, aimText, aim, s.p50 - aim);
}

// The tries against what arrived; false when any try's messages are not its two.
bool Analyse(const Options& o, const std::vector<Try>& tries,
             const std::vector<AppliedState>& applied, std::size_t before,
             const std::vector<ReceivedMessage>& messages, int windowMs, double periodMs) {
    bool ok = true;
    const std::size_t expected = 2 * tries.size();
    if (messages.size() != expected) {
        std::printf("FAILED: %zu messages for %zu tries (one press and one release each)\n",
                    messages.size(), tries.size());
        ok = false;
    }
    std::size_t states = 0;
    for (const Try& t : tries)
        states += t.states;
    if (applied.size() - before != states) {
        std::printf("FAILED: the pedalboard logged %zu states of %zu\n", applied.size() - before,
                    states);
        return false;
    }
    std::optional<CsvWriter> csv;
    if (!o.csv.empty())
        csv.emplace(o.csv, std::vector<std::string>{"try", "pressed_ns", "press_frame_ns",
                                                    "lifted_ns", "release_frame_ns",
                                                    "press_to_wire_ms", "release_to_wire_ms"});
    std::vector<double> pressMs, releaseMs;
    std::size_t at = before;
    for (std::size_t i = 0; i < tries.size(); ++i) {
        const Try& t = tries[i];
        const AppliedState& pressed = applied[at + t.firstClose];
        const AppliedState& lifted = applied[at + t.lastOpen];
        at += t.states;
        if (pressed.state != 1 || lifted.state != 0) {
            std::printf("FAILED: try %zu's log does not match its script\n", i);
            return false;
        }
        if (2 * i + 1 >= messages.size())
            break;
        const ReceivedMessage& press = messages[2 * i];
        const ReceivedMessage& release = messages[2 * i + 1];
        if (press.bytes != kPressBytes || release.bytes != kReleaseBytes) {
            std::printf("FAILED: try %zu gave %s, then %s\n", i, Hex(press.bytes).c_str(),
                        Hex(release.bytes).c_str());
            ok = false;
            continue;
        }
        pressMs.push_back(static_cast<double>(press.frameNs - pressed.atNs) / 1e6);
        releaseMs.push_back(static_cast<double>(release.frameNs - lifted.atNs) / 1e6);
        if (csv)
            csv->Row(i, pressed.atNs, press.frameNs, lifted.atNs, release.frameNs,
                     Fixed{pressMs.back(), 3}, Fixed{releaseMs.back(), 3});
    }
    if (csv && !csv->Close()) {
        std::printf("FAILED: %s could not be written\n", o.csv.c_str());
        ok = false;
    }
    if (releaseMs.empty())
        return false;
    const int settleMs = std::min(windowMs, kLongestSettleMs);
    std::printf("%zu tries, each one press and one release of pedal 1 on a bouncing switch; "
                "%zu gave exactly their two messages\n",
                tries.size(), releaseMs.size());
    char aim[96];
    std::snprintf(aim, sizeof aim, "the settle time plus one JACK period, %d + %.3f", settleMs,
                  periodMs);
    PrintSpread("release to wire (the instrument's frame moment minus the switch's last opening)",
                SpreadOf(releaseMs), aim, settleMs + periodMs);
    std::snprintf(aim, sizeof aim, "the window plus one JACK period, %d + %.3f", windowMs,
                  periodMs);
    PrintSpread("press to wire, the same tries (minus the switch's first closing)",
                SpreadOf(pressMs), aim, windowMs + periodMs);
    return ok;
}

// The period the About box would show: what the program's rule makes of the setting, or its
// default when the settings have none.
int WindowMs(const Options& o) {
    const quorvane::CapturePeriod rule(quorvane::CaptureKind::OnEvents);
    return rule.UsableMs(o.joyPeriod > 0 ? o.joyPeriod : rule.DefaultMs());
}

bool Run(const Options& o) {
    std::optional<Stage> stage;
    std::optional<JackReceiver> instrument;
    WiredRun wired;
    bool ok = true;
    try {
        stage.emplace("release", o.built);
        instrument.emplace("quorvane-release-rx");
        Wiring wiring;
        wiring.settings.pollingPeriodMs = o.joyPeriod;
        wiring.preset.emplace();
        wiring.preset->Set(
            0, quorvane::Assignment{.channel = 0,
                                    .kind = quorvane::KindByte(quorvane::MessageKind::Controller),
                                    .data1 = 64,
                                    .data2 = 127,
                                    .active = 1,
                                    .release = 0});
        wiring.launch.pedalboard.eventDevice = true;
        wired = stage->StartWiredTo(*instrument, wiring);
        ProgramRun& program = *wired.program;

        const double periodMs = static_cast<double>(instrument->PeriodNs()) / 1e6;
        const int windowMs = WindowMs(o);
        std::printf("pedalboard with an event device, chord window %d ms, settle time %d ms; "
                    "JACK period %.3f ms\n",
                    windowMs, std::min(windowMs, kLongestSettleMs), periodMs);
        std::mt19937 random(o.seed);
        std::vector<Try> tries;
        std::string script;
        for (int i = 0; i < o.releases; ++i) {
            tries.push_back(MakeTry(random));
            script += tries.back().script;
        }
        const std::size_t before = program.StatesApplied().size();
        PedalWriter(program.PedalsFifo()).Write(script);
        // About 130 ms a try; then a while longer for anything that should not come.
        const std::size_t expected = 2 * tries.size();
        instrument->WaitFor(expected, std::chrono::milliseconds(5000 + 200 * tries.size()));
        std::this_thread::sleep_for(300ms);
        ok = Analyse(o, tries, program.StatesApplied(), before, instrument->Messages(), windowMs,
                     periodMs);
        std::printf("JACK cycles the instrument saw not finished in time (xruns): %llu\n",
                    static_cast<unsigned long long>(instrument->Xruns()));
        if (const std::string end = program.Quit(wired.window, 30s); !end.empty()) {
            std::printf("FAILED: %s\n", end.c_str());
            ok = false;
        }
        // What the program put into its JACK output, against what arrived: a message it never
        // sent, or one JACK lost between the two clients.
        std::printf("messages the program put into its JACK output: %ld (the instrument got "
                    "%zu)\n",
                    program.Count("reserved"), instrument->Messages().size());
        if (const std::string out = program.Output(); !out.empty()) {
            std::printf("FAILED: the program wrote on stdout or stderr:\n%s", out.c_str());
            ok = false;
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        ok = false;
    }
    if (!ok && stage) {
        stage->KeepFiles();
        std::printf("(the run's files are kept in %s)\n", stage->Work().c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    return RunOnJackServer("release", o.jackPeriod, [&o] {
        std::printf("JACK: dummy driver, %d frames at 48 kHz\n", o.jackPeriod);
        return Run(o);
    });
}
