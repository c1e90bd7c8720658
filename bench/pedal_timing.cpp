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
//       [--headless] [--joy-period MS] [--chords N] [--asynchrony A,B,...] [--presses N]
//       [--bounces N] [--seed S] [--csv FILE]
//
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
#include "JackServer.h"
#include "Stage.h"
#include "core/CapturePeriod.h"
#include "core/MessageKind.h"
#include "tests/jack/JackReceiver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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
    args.Parse(argc, argv);
    if (o.chords < 0 || o.presses < 0 || o.bounces < 0 ||
        (o.chords == 0 && o.presses == 0 && o.bounces == 0))
        args.Usage("give --chords, --presses or --bounces");
    return o;
}

// The program on its stage, wired to its instrument, for one run.
class Timing {
public:
    Timing(const Options& o, Stage& stage) : instrument_("quorvane-timing-rx") {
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
        wired_ = stage.StartWiredTo(instrument_, wiring);
    }

    // Hands the pedalboard its whole script; it plays it in time.
    void Play(const std::string& script) {
        PedalWriter(wired_.program->PedalsFifo()).Write(script);
    }

    // Closes the window (SIGTERM without one); an empty text when the program ended with exit code
    // 0.
    std::string Quit() { return wired_.program->Quit(wired_.window, 30s); }

    JackReceiver& Instrument() { return instrument_; }
    std::vector<AppliedState> StatesApplied() const { return wired_.program->StatesApplied(); }
    std::string ProgramOutput() const { return wired_.program->Output(); }

private:
    JackReceiver instrument_;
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

// The whole run on its stage; false when anything failed, its files then kept.
bool RunTiming(const Options& o) {
    std::optional<Stage> onStage;
    std::optional<Timing> timing;
    try {
        onStage.emplace("timing", o.built);
        timing.emplace(o, *onStage);
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        return false;
    }
    Timing& stage = *timing;
    bool ok = true;
    try {
        const double periodMs = static_cast<double>(stage.Instrument().PeriodNs()) / 1e6;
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
        std::printf("JACK cycles the instrument saw not finished in time (xruns): %llu\n",
                    static_cast<unsigned long long>(stage.Instrument().Xruns()));
        if (const std::string why = stage.Quit(); !why.empty()) {
            std::printf("FAILED: %s\n", why.c_str());
            ok = false;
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
    return RunOnJackServer("timing", o.jackPeriod, [&o] {
        std::printf("JACK: dummy driver, %d frames at 48 kHz\n", o.jackPeriod);
        return RunTiming(o);
    });
}
