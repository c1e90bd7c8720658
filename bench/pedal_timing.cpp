// How a foot's chords, single presses and bouncing switches reach an instrument, through the
// built program: the program in a directory of its own with its settings and default preset, on
// a private Xvfb with a tray, a four-button pedalboard preloaded into it
// (tests/support/VirtualPedalboard.cpp) that plays a script in time from its own thread, and a
// real JACK client as the instrument, which stamps every message with the moment its frame
// stands for (JACK's own time of the frame, on CLOCK_MONOTONIC), on a JACK server of the run's
// own with the period asked for (default 256 frames; QUORVANE_BENCH_JACK_SERVER names it).
// bench/pedal_timing.sh runs it on a built tree.
//
//   quorvane_pedal_timing --program QUORVANE --pedalboard LIB [--jack-period FRAMES] [--sampled]
//       [--headless] [--joy-period MS] [--chords N] [--asynchrony A,B,...] [--presses N] [--bounces
//       N]
//       [--seed S] [--csv FILE] [--pipewire [--probe PROBE] [--program-first]
//       [--jack-latency FRAMES] [--cpu SECONDS] [--unlocked-instrument]]
//
// - --pipewire: the server is PipeWire with WirePlumber at Debian's defaults (quantum 1024 at
//   48 kHz), of the run's own (tests/support/PipeWireServer.h), reached through PipeWire's
//   libjack by the instrument and the program alike (the run executes itself again on it); the
//   graph's period is what the clients state, not --jack-period. The instrument is a plain JACK
//   client, as a synthesizer is: it states no need and holds the quantum while it runs. With
//   --program-first the program starts on its own port (-1) before the instrument joins, and
//   the run connects the two as a patchbay would; without it the instrument is there first and
//   is the program's device. --jack-latency writes the setting jack_latency. PROBE, the watcher
//   of bench/pipewire_quantum_probe.cpp (a client that holds nothing and prints every change of
//   the quantum), runs throughout; at the end the instrument goes first, then the program, and
//   the run tells how long after the program's end the quantum was back at 1024. Where no
//   other client holds the graph (--program-first, --unlocked-instrument) a graph that does not
//   run at the program's need fails the run. --cpu: for
//   SECONDS, with nothing played, the CPU time PipeWire's and the program's threads used, and
//   FluidSynth's (Debian's, with TimGM6mb.sf2), which joins for it, connected to the program's
//   port, and leaves after it. --unlocked-instrument: the instrument runs with the remedy
//   readme.txt gives the user, a jack.conf.d that gives JACK clients node.lock-quantum = false
//   (under an XDG_CONFIG_HOME of the run's own).
// - --headless runs the program without a screen (no display variables), ended by SIGTERM.
// - The pedalboard has an event device (a FIFO standing in for /dev/input/eventN) that wakes the
//   program, as a real one has; --sampled leaves it without, so the program samples it.
// - Chords: for each asynchrony (ms, default 0,3,6,9), N two-pedal chords (pedals 1 and 2, the
//   first of them chosen at random), each after a random 40-80 ms with all pedals up, held
//   60 ms. Button 1 sends note 60, button 2 note 62, button 3 (the chord) note 64: the share
//   sent as the chord is the share of 64s.
// - Presses: N presses of pedal 1 alone, each after a random 40-80 ms up, held 40 ms. Each
//   one's pedal-to-wire time is the instrument's frame moment of its message minus the moment
//   the pedalboard pressed (its log). Printed: median, p1, p99 and p99 - p1, beside what the
//   program aims at: the chord window plus one JACK period. --csv writes every press's time.
// - Bounces: N tries of each case in BounceCases(), each after a random 40-80 ms with all pedals
//   up. A bouncing edge is a switch's contact that changes, then goes back and comes again once
//   or more at random moments within a few ms. A try counts when its messages are exactly the
//   ones its case must send (each message is the try's that started last before it arrived:
//   a try starts at least 40 ms after the last one ended).
// Exits non-zero when the program fails to come up or end cleanly, or when any message is lost,
// doubled, late beyond the wait or not one of the expected bytes.
#include "ChildProcess.h"
#include "JackServer.h"
#include "PipeWireServer.h"
#include "Stage.h"
#include "core/AppInfo.h"
#include "core/CapturePeriod.h"
#include "core/MessageKind.h"
#include "storage/IniFile.h"
#include "tests/jack/JackReceiver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <jack/jack.h>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace quorvane::test;
using quorvane::Assignment;
using quorvane::KindByte;
using quorvane::MessageKind;

constexpr std::uint8_t kNote1 = 60, kNote2 = 62, kChordNote = 64;

struct Options {
    BuiltProgram built;
    std::string csv;
    int jackPeriod = 256;
    bool sampled = false;
    bool headless = false;
    int joyPeriod = 0; // 0: the program's default
    int chords = 0;
    std::vector<double> asynchronies{0, 3, 6, 9};
    int presses = 0;
    int bounces = 0;
    unsigned seed = 20261224;
    bool pipewire = false;
    std::string probe;
    bool programFirst = false;
    int jackLatency = -1; // -1: no key
    int cpuSeconds = 0;
    bool unlockedInstrument = false;
};

Options Parse(int argc, char** argv) {
    Options o;
    BenchArguments args("quorvane_pedal_timing", "bench/pedal_timing.cpp");
    args.Program(o.built);
    args.Number("--jack-period", o.jackPeriod);
    args.Flag("--sampled", o.sampled);
    args.Flag("--headless", o.headless);
    args.Number("--joy-period", o.joyPeriod);
    args.Number("--chords", o.chords);
    args.Numbers("--asynchrony", o.asynchronies);
    args.Number("--presses", o.presses);
    args.Number("--bounces", o.bounces);
    args.Number("--seed", o.seed);
    args.Text("--csv", o.csv);
    args.Flag("--pipewire", o.pipewire);
    args.Text("--probe", o.probe);
    args.Flag("--program-first", o.programFirst);
    args.Number("--jack-latency", o.jackLatency);
    args.Number("--cpu", o.cpuSeconds);
    args.Flag("--unlocked-instrument", o.unlockedInstrument);
    args.Parse(argc, argv);
    if ((o.programFirst || o.jackLatency >= 0 || o.cpuSeconds > 0 || !o.probe.empty()) &&
        !o.pipewire)
        args.Usage("--probe, --program-first, --jack-latency and --cpu go with --pipewire");
    if (o.unlockedInstrument && !o.pipewire)
        args.Usage("--unlocked-instrument goes with --pipewire");
    if (o.chords < 0 || o.presses < 0 || o.bounces < 0 ||
        (o.chords == 0 && o.presses == 0 && o.bounces == 0))
        args.Usage("give --chords, --presses or --bounces");
    return o;
}

// The program on its stage, wired to its instrument, for one run.
class Timing {
public:
    Timing(const Options& o, Stage& stage) {
        Wiring wiring;
        wiring.settings.pollingPeriodMs = o.joyPeriod;
        wiring.preset.emplace();
        for (const std::uint8_t note : {kNote1, kNote2, kChordNote})
            wiring.preset->Set(note == kNote1   ? 0
                               : note == kNote2 ? 1
                                                : 2,
                               Assignment{0, KindByte(MessageKind::NoteOn), note, 100, 1});
        wiring.launch.pedalboard.eventDevice = !o.sampled;
        wiring.launch.pedalboard.timed = true;
        wiring.headless = o.headless;
        if (!o.programFirst) {
            instrument_.emplace("quorvane-timing-rx");
            if (o.jackLatency >= 0)
                wiring.jackLatency = o.jackLatency;
            wired_ = stage.StartWiredTo(*instrument_, wiring);
            return;
        }
        // The program on its own port, the instrument after it, connected as a patchbay does.
        if (o.headless)
            throw std::runtime_error("--program-first waits for the window: not with --headless");
        wiring.settings.midiDevice = -1;
        stage.WriteSettings(wiring.settings);
        if (o.jackLatency >= 0)
            WriteJackLatency(stage.SettingsFile(), o.jackLatency);
        stage.WritePreset(*wiring.preset);
        wired_.program = stage.Start(wiring.launch);
        std::string why;
        wired_.window = wired_.program->WaitForWindow(stage.Caption(), 60s, why);
        if (wired_.window == 0)
            throw std::runtime_error("the program's window: " + why);
        instrument_.emplace("quorvane-timing-rx");
        const std::string port = std::string("Quorvane:Quorvane");
        if (!instrument_->WaitForPort(port, 10s))
            throw std::runtime_error("no port " + port + " on the server");
        // The connection shows once the server has it in its graph.
        instrument_->Connect(port, instrument_->InputPortName());
        if (!AwaitConnection(*instrument_, 10s, why))
            throw std::runtime_error(port + " could not be connected to the instrument: " + why);
    }

    // Hands the pedalboard its whole script; it plays it in time.
    void Play(const std::string& script) {
        PedalWriter(wired_.program->PedalsFifo()).Write(script);
    }

    // Closes the window (SIGTERM without one); an empty text when the program ended with exit code
    // 0.
    std::string Quit() { return wired_.program->Quit(wired_.window, 30s); }
    // The instrument leaves the graph.
    void EndInstrument() { instrument_.reset(); }

    JackReceiver& Instrument() { return *instrument_; }
    pid_t ProgramPid() const { return wired_.program->Pid(); }
    std::vector<AppliedState> StatesApplied() const { return wired_.program->StatesApplied(); }
    std::string ProgramOutput() const { return wired_.program->Output(); }

private:
    std::optional<JackReceiver> instrument_;
    WiredRun wired_;
};

// Waits until `count` messages arrived, then a while longer for any that should not come.
std::vector<ReceivedMessage> Collect(JackReceiver& instrument, std::size_t count,
                                     std::chrono::milliseconds timeout) {
    instrument.WaitFor(count, timeout);
    std::this_thread::sleep_for(300ms);
    return instrument.Messages();
}

// One message of button 1, 2 or 3 (Note On, channel 1, velocity 100): its note, or 0.
std::uint8_t NoteOf(const ReceivedMessage& m) {
    if (m.bytes.size() != 3 || m.bytes[0] != 0x90 || m.bytes[2] != 100)
        return 0;
    const std::uint8_t note = m.bytes[1];
    return note == kNote1 || note == kNote2 || note == kChordNote ? note : 0;
}

bool RunChords(const Options& o, Timing& stage, std::mt19937& random, int windowMs) {
    std::uniform_real_distribution<double> up(40.0, 80.0);
    std::bernoulli_distribution pedal2First(0.5);
    std::string script;
    for (double asynchrony : o.asynchronies)
        for (int i = 0; i < o.chords; ++i) {
            const char* first = pedal2First(random) ? "2" : "1";
            char step[96];
            std::snprintf(step, sizeof step, "+%.3f %s +%.3f 3 +60 0 ", up(random), first,
                          asynchrony);
            script += step;
        }
    const auto expected = o.asynchronies.size() * static_cast<std::size_t>(o.chords);
    const std::size_t before = stage.StatesApplied().size();
    stage.Play(script);
    // About 150 ms a chord.
    const auto messages =
        Collect(stage.Instrument(), expected, std::chrono::milliseconds(5000 + 200 * expected));
    bool ok = messages.size() == expected;
    if (!ok)
        std::printf("FAILED: %zu messages for %zu chords\n", messages.size(), expected);
    // Three states a chord (the first pedal, both, none): how far apart the pedalboard's thread
    // really applied the two pedals of chord k, which a loaded machine can push past the script.
    auto applied = stage.StatesApplied();
    WaitUntil(5s, [&] {
        applied = stage.StatesApplied();
        return applied.size() - before >= 3 * expected;
    });
    const auto appliedApartMs = [&](std::size_t k) {
        const std::size_t at = before + 3 * k;
        return at + 1 < applied.size() ? (applied[at + 1].atNs - applied[at].atNs) / 1e6 : NAN;
    };
    std::printf("two pedals pressed this far apart, %d chords each, at random moments:\n",
                o.chords);
    for (std::size_t a = 0; a < o.asynchronies.size(); ++a) {
        int chords = 0, single = 0, within = 0, withinAsChord = 0;
        std::vector<double> apart;
        for (int i = 0; i < o.chords; ++i) {
            const std::size_t k =
                a * static_cast<std::size_t>(o.chords) + static_cast<std::size_t>(i);
            if (k >= messages.size())
                break;
            const std::uint8_t note = NoteOf(messages[k]);
            if (note == 0) {
                std::printf("FAILED: message %zu is %s, no button's\n", k,
                            Hex(messages[k].bytes).c_str());
                ok = false;
            }
            (note == kChordNote ? chords : single) += note != 0 ? 1 : 0;
            const bool withinWindow = appliedApartMs(k) < windowMs;
            within += withinWindow ? 1 : 0;
            withinAsChord += withinWindow && note == kChordNote ? 1 : 0;
            if (note != 0 && note != kChordNote)
                apart.push_back(appliedApartMs(k));
        }
        std::printf("  %4.1f ms: %5.1f %% sent as the chord (%d of %d; %d as one pedal)\n",
                    o.asynchronies[a], 100.0 * chords / o.chords, chords, o.chords, single);
        // Sampled, pedals less than a period apart can still fall into two samples.
        if (o.sampled || apart.empty())
            continue;
        for (double ms : apart)
            std::printf("         one sent as one pedal: the pedalboard applied its pedals %.3f "
                        "ms apart\n",
                        ms);
        std::printf("         of the %d it applied less than the window (%d ms) apart: %d sent as "
                    "the chord\n",
                    within, windowMs, withinAsChord);
    }
    return ok;
}

bool RunPresses(const Options& o, Timing& stage, std::mt19937& random, int windowMs,
                double periodMs) {
    std::uniform_real_distribution<double> up(40.0, 80.0);
    std::string script;
    for (int i = 0; i < o.presses; ++i) {
        char step[64];
        std::snprintf(step, sizeof step, "+%.3f 1 +40 0 ", up(random));
        script += step;
    }
    stage.Instrument().Clear();
    const std::size_t before = stage.StatesApplied().size();
    stage.Play(script);
    const auto expected = static_cast<std::size_t>(o.presses);
    const auto messages =
        Collect(stage.Instrument(), expected, std::chrono::milliseconds(5000 + 150 * expected));
    bool ok = messages.size() == expected;
    if (!ok)
        std::printf("FAILED: %zu messages for %zu presses\n", messages.size(), expected);
    std::vector<std::int64_t> pressedAt;
    const auto states = stage.StatesApplied();
    for (std::size_t i = before; i < states.size(); ++i)
        if (states[i].state == 1)
            pressedAt.push_back(states[i].atNs);
    if (pressedAt.size() != expected) {
        std::printf("FAILED: the pedalboard logged %zu presses of %zu\n", pressedAt.size(),
                    expected);
        return false;
    }
    std::vector<double> ms;
    std::optional<CsvWriter> csv;
    if (!o.csv.empty())
        csv.emplace(
            o.csv, std::vector<std::string>{"press", "pressed_ns", "frame_ns", "pedal_to_wire_ms"});
    for (std::size_t i = 0; i < std::min(messages.size(), expected); ++i) {
        if (NoteOf(messages[i]) != kNote1) {
            std::printf("FAILED: message %zu is %s, not button 1's 90 3c 64\n", i,
                        Hex(messages[i].bytes).c_str());
            ok = false;
        }
        ms.push_back(static_cast<double>(messages[i].frameNs - pressedAt[i]) / 1e6);
        if (csv)
            csv->Row(i, pressedAt[i], messages[i].frameNs, ms.back());
    }
    if (csv && !csv->Close()) {
        std::printf("FAILED: %s could not be written\n", o.csv.c_str());
        ok = false;
    }
    if (ms.empty())
        return false;
    const double p1 = NearestRank(ms, 0.01), p50 = NearestRank(ms, 0.5),
                 p99 = NearestRank(ms, 0.99);
    const double aim = windowMs + periodMs;
    std::printf("single press to wire, %zu presses (the instrument's frame moment minus the "
                "pedal's):\n",
                ms.size());
    std::printf("  median %.3f ms, p1 %.3f ms, p99 %.3f ms, p99 - p1 %.3f ms, min %.3f, max %.3f\n",
                p50, p1, p99, p99 - p1, *std::min_element(ms.begin(), ms.end()),
                *std::max_element(ms.begin(), ms.end()));
    if (o.sampled)
        std::printf("  (sampled: each press waits for the next sample, a random part of the "
                    "%d ms period, then for JACK)\n",
                    windowMs);
    else
        std::printf("  the aim: the window plus one JACK period = %d + %.3f = %.3f ms; median "
                    "off by %.3f ms (goal: within 1 ms), p99 - p1 %.3f ms (goal: 1 ms or "
                    "less)\n",
                    windowMs, periodMs, aim, p50 - aim, p99 - p1);
    return ok;
}

// One pedal's edge: at `ms` it goes down or up, and bounces: its contact goes back and comes
// again `bounces` times, the last time within `spanMs` of the first change.
struct Edge {
    int pedal; // 1-4
    bool down;
    double ms;
    int bounces;
    double spanMs;
};

// What a foot does in one try, and the notes it must send.
struct BounceCase {
    const char* what;
    std::vector<Edge> (*edges)(std::mt19937& random);
    std::vector<std::uint8_t> (*sends)(const std::vector<Edge>& edges);
};

double Uniform(std::mt19937& random, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
}
int Between(std::mt19937& random, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
}

// A switch in good repair bounces once or twice within 2 ms; a worn one two or three times
// within 6 ms.
Edge Clean(int pedal, bool down, double ms, std::mt19937& random) {
    return {pedal, down, ms, Between(random, 1, 2), 2.0};
}
Edge Worn(int pedal, bool down, double ms, std::mt19937& random) {
    return {pedal, down, ms, Between(random, 2, 3), 6.0};
}

std::vector<std::uint8_t> OnePress(const std::vector<Edge>& edges) {
    return {edges.front().pedal == 1 ? kNote1 : kNote2};
}
std::vector<std::uint8_t> TwoPresses(const std::vector<Edge>& edges) {
    return {OnePress(edges).front(), OnePress(edges).front()};
}
std::vector<std::uint8_t> TheChord(const std::vector<Edge>&) {
    return {kChordNote};
}

const std::vector<BounceCase>& BounceCases() {
    static const std::vector<BounceCase> cases = {
        {"single press, bouncing 1 or 2 times within 2 ms at each edge",
         [](std::mt19937& r) {
             const double up = Uniform(r, 40, 80);
             return std::vector<Edge>{Clean(2, true, 0, r), Clean(2, false, up, r)};
         },
         OnePress},
        {"single press on a worn switch, bouncing 2 or 3 times within 6 ms at each edge",
         [](std::mt19937& r) {
             const double up = Uniform(r, 40, 80);
             return std::vector<Edge>{Worn(2, true, 0, r), Worn(2, false, up, r)};
         },
         OnePress},
        {"a second press 60 ms after the release, bouncing: two presses",
         [](std::mt19937& r) {
             const double up = Uniform(r, 40, 80);
             const double again = up + 60;
             return std::vector<Edge>{Clean(2, true, 0, r), Clean(2, false, up, r),
                                      Clean(2, true, again, r),
                                      Clean(2, false, again + Uniform(r, 40, 80), r)};
         },
         TwoPresses},
        {"two pedals within 3 ms, bouncing, let go one by one",
         [](std::mt19937& r) {
             const int first = Between(r, 1, 2);
             const double second = Uniform(r, 0, 3), up = Uniform(r, 60, 80);
             return std::vector<Edge>{Clean(first, true, 0, r), Clean(3 - first, true, second, r),
                                      Clean(first, false, up, r),
                                      Clean(3 - first, false, up + Uniform(r, 5, 30), r)};
         },
         TheChord},
        {"two pedals tapped and let go one by one inside the window, bouncing",
         [](std::mt19937& r) {
             const int first = Between(r, 1, 2);
             const double up = Uniform(r, 5, 6.5);
             return std::vector<Edge>{
                 Clean(first, true, 0, r), Clean(3 - first, true, Uniform(r, 0.5, 2), r),
                 Clean(first, false, up, r), Clean(3 - first, false, up + Uniform(r, 0.3, 1.5), r)};
         },
         TheChord},
        {"two pedals, one let go inside the window and the other held, bouncing",
         [](std::mt19937& r) {
             const int first = Between(r, 1, 2);
             return std::vector<Edge>{Clean(first, true, 0, r),
                                      Clean(3 - first, true, Uniform(r, 0.5, 2), r),
                                      Clean(first, false, Uniform(r, 5, 7), r),
                                      Clean(3 - first, false, Uniform(r, 60, 80), r)};
         },
         TheChord},
    };
    return cases;
}

// The pedal states a try goes through, each with its moment in ms from the try's start.
std::vector<std::pair<double, unsigned>> Played(const std::vector<Edge>& edges,
                                                std::mt19937& random) {
    std::vector<std::pair<double, int>> flips; // moment, pedal
    for (const Edge& e : edges) {
        flips.emplace_back(e.ms, e.pedal);
        std::vector<double> back;
        for (int i = 0; i < 2 * e.bounces; ++i)
            back.push_back(e.ms + Uniform(random, 0.05, e.spanMs));
        std::sort(back.begin(), back.end());
        for (const double at : back)
            flips.emplace_back(at, e.pedal);
    }
    std::stable_sort(flips.begin(), flips.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, unsigned>> states;
    unsigned state = 0;
    for (const auto& [at, pedal] : flips) {
        state ^= 1u << (pedal - 1);
        states.emplace_back(at, state);
    }
    return states;
}

bool RunBounces(const Options& o, Timing& stage, std::mt19937& random) {
    struct Try {
        std::size_t kind;
        std::size_t states; // the pedal states it plays
        std::vector<std::uint8_t> sends;
    };
    std::vector<Try> tries;
    std::string script;
    std::size_t expected = 0;
    for (std::size_t k = 0; k < BounceCases().size(); ++k)
        for (int i = 0; i < o.bounces; ++i) {
            const BounceCase& c = BounceCases()[k];
            const std::vector<Edge> edges = c.edges(random);
            const auto states = Played(edges, random);
            double last = -Uniform(random, 40, 80);
            char step[48];
            for (const auto& [at, state] : states) {
                std::snprintf(step, sizeof step, "+%.3f %X ", at - last, state);
                script += step;
                last = at;
            }
            tries.push_back({k, states.size(), c.sends(edges)});
            expected += tries.back().sends.size();
        }
    std::size_t playedStates = 0;
    for (const Try& t : tries)
        playedStates += t.states;
    stage.Instrument().Clear();
    const std::size_t before = stage.StatesApplied().size();
    stage.Play(script);
    // Played through (about 200 ms a try), whatever arrived meanwhile, then the messages.
    auto applied = stage.StatesApplied();
    WaitUntil(5s + 250ms * tries.size(), [&] {
        applied = stage.StatesApplied();
        return applied.size() - before >= playedStates;
    });
    const auto messages = Collect(stage.Instrument(), expected, 5s);
    if (applied.size() - before != playedStates) {
        std::printf("FAILED: the pedalboard logged %zu states of %zu\n", applied.size() - before,
                    playedStates);
        return false;
    }
    // Each message is the try's that started last before it arrived.
    std::vector<std::int64_t> starts;
    for (std::size_t i = 0, at = before; i < tries.size(); at += tries[i++].states)
        starts.push_back(applied[at].atNs);
    std::vector<std::vector<std::uint8_t>> got(tries.size());
    bool ok = true;
    for (const ReceivedMessage& m : messages) {
        const auto after = std::upper_bound(starts.begin(), starts.end(), m.frameNs);
        if (after == starts.begin()) {
            std::printf("FAILED: %s arrived before the first try\n", Hex(m.bytes).c_str());
            ok = false;
            continue;
        }
        got[static_cast<std::size_t>(after - starts.begin()) - 1].push_back(NoteOf(m));
    }
    std::printf("bouncing switches, %d tries each, at random moments, exactly the right "
                "messages:\n",
                o.bounces);
    for (std::size_t k = 0; k < BounceCases().size(); ++k) {
        int right = 0, tried = 0;
        for (std::size_t i = 0; i < tries.size(); ++i) {
            if (tries[i].kind != k)
                continue;
            ++tried;
            right += got[i] == tries[i].sends ? 1 : 0;
        }
        std::printf("  %s: %d of %d\n", BounceCases()[k].what, right, tried);
        ok = ok && right == tried;
    }
    if (messages.size() != expected) {
        std::printf("FAILED: %zu messages, %zu expected\n", messages.size(), expected);
        ok = false;
    }
    return ok;
}

// The period the About box would show: what the program's rule makes of the setting, or its
// default when the settings have none.
int WindowMs(const Options& o) {
    const quorvane::CapturePeriod rule(o.sampled ? quorvane::CaptureKind::Sampled
                                                 : quorvane::CaptureKind::OnEvents);
    return rule.UsableMs(o.joyPeriod > 0 ? o.joyPeriod : rule.DefaultMs());
}

double MonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The CPU time all threads of a process used so far, in seconds (/proc/PID/task/*/schedstat);
// a thread that ended meanwhile is not counted.
double CpuSeconds(pid_t pid) {
    std::error_code ec;
    double total = 0;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        if (in >> ns)
            total += ns / 1e9;
    }
    return total;
}

pid_t PidFrom(const std::string& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// The quantum watcher's changes, from its log: (time, frames).
std::vector<std::pair<double, unsigned>> WatchedChanges(const std::string& log) {
    std::vector<std::pair<double, unsigned>> changes;
    std::istringstream in(ReadFile(log));
    std::string line;
    while (std::getline(in, line)) {
        double at = 0;
        unsigned frames = 0;
        if (std::sscanf(line.c_str(), "%lf watch: frames %u", &at, &frames) == 2)
            changes.emplace_back(at, frames);
    }
    return changes;
}

// What PipeWire's, the program's and a synthesizer's threads used over `seconds` with nothing
// played; false when the synthesizer could not be had.
bool MeasureCpu(const Options& o, Timing& stage, const PipeWireServer& server,
                const std::filesystem::path& work) {
    const char* font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ChildProcess synth({"/usr/bin/fluidsynth", "-q", "-i", "-s", "-a", "jack", "-m", "jack", "-o",
                        "midi.jack.id=synth", "-o", "audio.jack.id=synth", "-o",
                        "audio.jack.autoconnect=0", font},
                       EnvironmentWith({}), (work / "fluidsynth.log").string());
    stage.Instrument().WaitForPort("synth:midi_00", 10s);
    stage.Instrument().Connect("Quorvane:Quorvane", "synth:midi_00");
    if (!WaitUntil(10s, [&] {
            return stage.Instrument().IsConnected("Quorvane:Quorvane", "synth:midi_00");
        })) {
        std::printf("FAILED: FluidSynth's synth:midi_00 could not be connected to\n");
        return false;
    }
    // It settles: the graph takes the new client in.
    std::this_thread::sleep_for(1s);
    const pid_t pipewire = PidFrom(server.Directory() + "/pipewire.pid");
    const pid_t wireplumber = PidFrom(server.Directory() + "/wireplumber.pid");
    const pid_t program = stage.ProgramPid();
    const double p0 = CpuSeconds(pipewire), w0 = CpuSeconds(wireplumber), q0 = CpuSeconds(program),
                 f0 = CpuSeconds(synth.Pid()), t0 = MonotonicSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(o.cpuSeconds));
    const double wall = MonotonicSeconds() - t0;
    std::printf("CPU over %.1f s with nothing played at a period of %u frames, %% of one core: "
                "pipewire %.3f, wireplumber %.3f, the program %.3f, FluidSynth %.3f\n",
                wall, stage.Instrument().PeriodFrames(), 100 * (CpuSeconds(pipewire) - p0) / wall,
                100 * (CpuSeconds(wireplumber) - w0) / wall,
                100 * (CpuSeconds(program) - q0) / wall,
                100 * (CpuSeconds(synth.Pid()) - f0) / wall);
    synth.Signal(SIGTERM);
    synth.Wait(5s);
    return true;
}

// The whole run on its stage; false when anything failed, its files then kept.
bool RunTiming(const Options& o, const PipeWireServer* pipeWire) {
    std::optional<Stage> onStage;
    std::optional<ChildProcess> watcher;
    std::string watchLog;
    std::optional<Timing> timing;
    try {
        onStage.emplace("timing", o.built);
        if (pipeWire && !o.probe.empty()) {
            watchLog = (onStage->Work() / "watch.log").string();
            watcher.emplace(std::vector<std::string>{o.probe, "watch", "quorvane-watch", "3600"},
                            EnvironmentWith({}), watchLog);
            if (!WaitUntil(10s, [&] { return !WatchedChanges(watchLog).empty(); }))
                throw std::runtime_error("the quantum watcher did not come up");
        }
        timing.emplace(o, *onStage);
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        if (onStage) {
            onStage->KeepFiles();
            std::printf("(the run's files are kept in %s)\n", onStage->Work().c_str());
        }
        return false;
    }
    Timing& stage = *timing;
    bool ok = true;
    try {
        // On PipeWire the graph takes a need a few cycles after the client that states it joined.
        // Where no other client holds the graph, it must run at the program's need (1024, the
        // default, for none).
        if (pipeWire) {
            std::this_thread::sleep_for(1s);
            const bool held = !o.programFirst && !o.unlockedInstrument;
            const std::uint32_t need = o.jackLatency < 0 ? 256u
                                       : o.jackLatency == 0
                                           ? 1024u
                                           : static_cast<std::uint32_t>(o.jackLatency);
            if (!held && !WaitUntil(10s, [&] { return stage.Instrument().PeriodFrames() == need; }))
                throw std::runtime_error("the graph runs at " +
                                         std::to_string(stage.Instrument().PeriodFrames()) +
                                         " frames, not at the program's " + std::to_string(need));
        }
        const double periodMs = static_cast<double>(stage.Instrument().PeriodNs()) / 1e6;
        if (pipeWire)
            std::printf("PipeWire: %s first, jack_latency %s; the graph's period %u frames\n",
                        o.programFirst ? "the program" : "the instrument",
                        o.jackLatency >= 0 ? std::to_string(o.jackLatency).c_str() : "unset",
                        stage.Instrument().PeriodFrames());
        const int windowMs = WindowMs(o);
        std::printf("%s; pedalboard %s, %s %d ms; JACK period %.3f ms\n",
                    o.headless ? "without a screen (--headless)" : "with its window",
                    o.sampled ? "without an event device (sampled)" : "with an event device",
                    o.sampled ? "sampling period" : "chord window", windowMs, periodMs);
        std::mt19937 random(o.seed);
        if (o.chords > 0)
            ok = RunChords(o, stage, random, windowMs) && ok;
        if (o.presses > 0)
            ok = RunPresses(o, stage, random, windowMs, periodMs) && ok;
        if (o.bounces > 0)
            ok = RunBounces(o, stage, random) && ok;
        if (pipeWire && o.cpuSeconds > 0)
            ok = MeasureCpu(o, stage, *pipeWire, onStage->Work()) && ok;
        std::printf("JACK cycles the instrument saw not finished in time (xruns): %llu\n",
                    static_cast<unsigned long long>(stage.Instrument().Xruns()));
        // The instrument goes first: a JACK client that joined after the program holds the
        // quantum the program's need set for as long as it runs.
        if (watcher)
            stage.EndInstrument();
        const double quitAt = MonotonicSeconds();
        if (const std::string why = stage.Quit(); !why.empty()) {
            std::printf("FAILED: %s\n", why.c_str());
            ok = false;
        }
        if (watcher) {
            const double ended = MonotonicSeconds();
            std::this_thread::sleep_for(1500ms);
            watcher->Signal(SIGTERM);
            watcher->Wait(5s);
            const auto changes = WatchedChanges(watchLog);
            unsigned atEnd = 0, last = 0;
            std::optional<double> back;
            for (const auto& [at, frames] : changes) {
                if (at <= quitAt)
                    atEnd = frames;
                else if (frames == 1024 && !back)
                    back = at;
                last = frames;
            }
            if (atEnd == 1024)
                std::printf("the quantum at 1024 already when the program was asked to end\n");
            else if (back && last == 1024)
                std::printf("the quantum back at 1024 from %u, %.0f ms after the window's close "
                            "(the program's exit %.0f ms after it)\n",
                            atEnd, 1000 * (*back - quitAt), 1000 * (ended - quitAt));
            else
                std::printf("the quantum not back at 1024 within 1.5 s of the program's end: %u\n",
                            last);
        }
        if (const std::string out = stage.ProgramOutput(); !out.empty()) {
            std::printf("FAILED: the program wrote on stdout or stderr:\n%s", out.c_str());
            ok = false;
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        ok = false;
    }
    if (!ok) {
        onStage->KeepFiles();
        std::printf("(the run's files are kept in %s)\n", onStage->Work().c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    if (o.pipewire) {
        if (!RunOnPipeWireLibjack(argv))
            return 1;
        // Before any thread: the user's jack.conf.d for this process's JACK clients.
        std::optional<std::filesystem::path> config;
        if (o.unlockedInstrument) {
            config = std::filesystem::temp_directory_path() /
                     ("quorvane-timing-conf-" + std::to_string(getpid()));
            std::filesystem::create_directories(*config / "pipewire/jack.conf.d");
            std::ofstream(*config / "pipewire/jack.conf.d/50-user.conf")
                << "jack.properties = {\n    node.lock-quantum = false\n}\n";
            setenv("XDG_CONFIG_HOME", config->c_str(), 1);
            std::printf("the instrument's jack.conf.d: node.lock-quantum = false\n");
        }
        const PipeWireServer server("timing");
        if (!server.Started())
            return std::printf("FAILED: PipeWire did not come up\n"), 1;
        const std::string library = jack_get_version_string();
        if (library.find("PipeWire") == std::string::npos)
            return std::printf("FAILED: libjack is not PipeWire's: %s\n", library.c_str()), 1;
        std::printf("PipeWire and WirePlumber at Debian's defaults, libjack %s\n", library.c_str());
        const bool ok = RunTiming(o, &server);
        if (config) {
            std::error_code ignored;
            std::filesystem::remove_all(*config, ignored);
        }
        return ok ? 0 : 1;
    }
    return RunOnJackServer("timing", o.jackPeriod, [&o] {
        std::printf("JACK: dummy driver, %d frames at 48 kHz\n", o.jackPeriod);
        return RunTiming(o, nullptr);
    });
}
