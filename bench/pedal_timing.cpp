// How a foot's chords and single presses reach an instrument, through the built program: the
// program in a directory of its own with its settings and default preset, on a private Xvfb with
// a tray, a four-button pedalboard preloaded into it (tests/support/VirtualPedalboard.cpp) that
// plays a script in time from its own thread, and a real JACK client as the instrument, which
// stamps every message with the moment its frame stands for (JACK's own time of the frame, on
// CLOCK_MONOTONIC). bench/pedal_timing.sh starts the JACK server with the period asked for.
//
//   quorvane_pedal_timing --program QUORVANE --pedalboard LIB [--sampled] [--joy-period MS]
//       [--chords N] [--asynchrony A,B,...] [--presses N] [--bounces N] [--seed S] [--csv FILE]
//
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
#include "XServer.h"
#include "core/CapturePeriod.h"
#include "tests/jack/JackReceiver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane::test::ChildProcess;
using quorvane::test::EnvironmentWith;
using quorvane::test::JackReceiver;
using quorvane::test::ReadFile;
using quorvane::test::ReceivedMessage;

constexpr const char* kWindow = "Quorvanev1.1a (default)";
constexpr const char* kOutputPort = "Quorvane:Quorvane";
constexpr std::uint8_t kNote1 = 60, kNote2 = 62, kChordNote = 64;

struct Options {
    std::string program, pedalboard, csv;
    bool sampled = false;
    int joyPeriod = 0; // 0: the program's default
    int chords = 0;
    std::vector<double> asynchronies{0, 3, 6, 9};
    int presses = 0;
    int bounces = 0;
    unsigned seed = 20261224;
};

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "quorvane_pedal_timing: %s (see the head of bench/pedal_timing.cpp)\n",
                 why.c_str());
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage("missing value after " + a);
            return argv[++i];
        };
        if (a == "--program")
            o.program = fs::absolute(value());
        else if (a == "--pedalboard")
            o.pedalboard = fs::absolute(value());
        else if (a == "--sampled")
            o.sampled = true;
        else if (a == "--joy-period")
            o.joyPeriod = std::stoi(value());
        else if (a == "--chords")
            o.chords = std::stoi(value());
        else if (a == "--asynchrony") {
            o.asynchronies.clear();
            std::stringstream list(value());
            for (std::string item; std::getline(list, item, ',');)
                o.asynchronies.push_back(std::stod(item));
        } else if (a == "--presses")
            o.presses = std::stoi(value());
        else if (a == "--bounces")
            o.bounces = std::stoi(value());
        else if (a == "--seed")
            o.seed = static_cast<unsigned>(std::stoul(value()));
        else if (a == "--csv")
            o.csv = value();
        else
            Usage("unknown argument " + a);
    }
    if (o.program.empty() || o.pedalboard.empty())
        Usage("--program and --pedalboard are needed");
    if (o.chords < 0 || o.presses < 0 || o.bounces < 0 ||
        (o.chords == 0 && o.presses == 0 && o.bounces == 0))
        Usage("give --chords, --presses or --bounces");
    return o;
}

double NearestRank(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// The moments (CLOCK_MONOTONIC ns) at which the pedalboard applied each state, from its log.
std::vector<std::pair<int, std::int64_t>> AppliedStates(const fs::path& log) {
    std::vector<std::pair<int, std::int64_t>> states;
    std::istringstream in(ReadFile(log));
    for (std::string line; std::getline(in, line);) {
        unsigned state = 0;
        long long at = 0;
        if (std::sscanf(line.c_str(), "virtual pedalboard: pedals %X at %lld", &state, &at) == 2)
            states.emplace_back(static_cast<int>(state), at);
    }
    return states;
}

// The program, its desktop and its instrument for one run.
class Stage {
public:
    Stage(const Options& o, const fs::path& work)
        : o_(o), work_(work), x_(work.string(), 1024, 768), instrument_("quorvane-timing-rx") {
        tray_ = quorvane::test::StartTrayHost(x_, (work_ / "trayer.log").string());
        if (!x_.TrayOwned())
            throw std::runtime_error("trayer did not take the system tray");
        const int device = instrument_.InputDeviceNumber();
        if (device < 0)
            throw std::runtime_error("the instrument is not among the MIDI inputs");
        fs::create_directories(work_ / "bin");
        fs::create_directories(work_ / "home");
        fs::create_directories(work_ / "runtime");
        fs::permissions(work_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(o_.program, work_ / "bin" / "quorvane");
        std::ofstream(work_ / "bin" / "quorvane.ini")
            << "[Quorvane]\nmidi_device=" << device << "\n"
            << (o_.joyPeriod > 0 ? "joy_period=" + std::to_string(o_.joyPeriod) + "\n" : "");
        std::ofstream(work_ / "bin" / "default.qv")
            << "[Button0]\nActive=1\nChannel=0\nPar1=60\nPar2=100\nMessage=1\n"
            << "[Button1]\nActive=1\nChannel=0\nPar1=62\nPar2=100\nMessage=1\n"
            << "[Button2]\nActive=1\nChannel=0\nPar1=64\nPar2=100\nMessage=1\n";
        for (const char* fifo : {"pedals", "event-node"})
            if (mkfifo((work_ / fifo).c_str(), 0600) != 0)
                throw std::runtime_error("mkfifo failed");
        program_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{(work_ / "bin" / "quorvane").string()},
            EnvironmentWith({
                {"DISPLAY", x_.Name()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"HOME", (work_ / "home").string()},
                {"XDG_CONFIG_HOME", ""},
                {"XDG_RUNTIME_DIR", (work_ / "runtime").string()},
                {"LD_PRELOAD", o_.pedalboard},
                {"QUORVANE_TEST_PEDALS", (work_ / "pedals").string()},
                {"QUORVANE_TEST_PEDALS_TIMED", "1"},
                {"QUORVANE_TEST_EVENT_NODE", o_.sampled ? "" : (work_ / "event-node").string()},
                {"QUORVANE_TEST_PEDALS_LOG", Journal().string()},
                // Qt's messages on stderr, not in the system's journal (its choice off a terminal).
                {"QT_FORCE_STDERR_LOGGING", "1"},
                {"DBUS_SESSION_BUS_ADDRESS", ""},
                {"SESSION_MANAGER", ""},
                {"XAUTHORITY", ""},
            }),
            (work_ / "program.log").string());
    }

    // Waits for the window and the connection to the instrument; an empty text when all is up.
    std::string Ready() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!program_->Running())
                return "the program ended during its start-up";
            for (const auto& w : x_.TopWindows()) {
                if (w.viewable && w.dialog)
                    return "a box \"" + w.name + "\" appeared";
                if (w.viewable && w.name == kWindow &&
                    instrument_.IsConnected(kOutputPort, instrument_.InputPortName())) {
                    window_ = w.id;
                    return "";
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        return "no window and connection within 60 s";
    }

    // Hands the pedalboard its whole script; it plays it in time.
    void Play(const std::string& script) {
        const int fifo = open((work_ / "pedals").c_str(), O_WRONLY | O_CLOEXEC);
        if (fifo < 0)
            throw std::runtime_error("the pedalboard is not listening");
        for (std::size_t done = 0; done < script.size();) {
            const ssize_t n = write(fifo, script.data() + done, script.size() - done);
            if (n < 0 && errno != EINTR)
                throw std::runtime_error("the script could not be written");
            done += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        close(fifo);
    }

    // Closes the window; an empty text when the program ended with exit code 0.
    std::string Quit() {
        x_.Close(window_);
        const auto status = program_->Wait(30s);
        if (!status)
            return "the program did not end within 30 s of its close";
        const std::string how = quorvane::test::DescribeStatus(*status);
        return how == "exit code 0" ? "" : "the program ended with " + how;
    }

    JackReceiver& Instrument() { return instrument_; }
    fs::path Journal() const { return work_ / "pedals.log"; }
    std::string ProgramLog() const { return ReadFile(work_ / "program.log"); }

private:
    const Options& o_;
    fs::path work_;
    quorvane::test::XServer x_;
    std::unique_ptr<ChildProcess> tray_;
    JackReceiver instrument_;
    std::unique_ptr<ChildProcess> program_;
    quorvane::test::WindowId window_ = 0;
};

// Waits until `count` messages arrived, then a while longer for any that should not come.
std::vector<ReceivedMessage> Collect(JackReceiver& instrument, std::size_t count,
                                     std::chrono::milliseconds timeout) {
    instrument.WaitFor(count, timeout);
    std::this_thread::sleep_for(300ms);
    return instrument.Messages();
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char b[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(b, sizeof b, "%s%02x", text.empty() ? "" : " ", byte);
        text += b;
    }
    return text;
}

// One message of button 1, 2 or 3 (Note On, channel 1, velocity 100): its note, or 0.
std::uint8_t NoteOf(const ReceivedMessage& m) {
    if (m.bytes.size() != 3 || m.bytes[0] != 0x90 || m.bytes[2] != 100)
        return 0;
    const std::uint8_t note = m.bytes[1];
    return note == kNote1 || note == kNote2 || note == kChordNote ? note : 0;
}

bool RunChords(const Options& o, Stage& stage, std::mt19937& random) {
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
    stage.Play(script);
    // About 150 ms a chord.
    const auto messages =
        Collect(stage.Instrument(), expected, std::chrono::milliseconds(5000 + 200 * expected));
    bool ok = messages.size() == expected;
    if (!ok)
        std::printf("FAILED: %zu messages for %zu chords\n", messages.size(), expected);
    std::printf("two pedals pressed this far apart, %d chords each, at random moments:\n",
                o.chords);
    for (std::size_t a = 0; a < o.asynchronies.size(); ++a) {
        int chords = 0, single = 0;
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
        }
        std::printf("  %4.1f ms: %5.1f %% sent as the chord (%d of %d; %d as one pedal)\n",
                    o.asynchronies[a], 100.0 * chords / o.chords, chords, o.chords, single);
    }
    return ok;
}

bool RunPresses(const Options& o, Stage& stage, std::mt19937& random, int windowMs,
                double periodMs) {
    std::uniform_real_distribution<double> up(40.0, 80.0);
    std::string script;
    for (int i = 0; i < o.presses; ++i) {
        char step[64];
        std::snprintf(step, sizeof step, "+%.3f 1 +40 0 ", up(random));
        script += step;
    }
    stage.Instrument().Clear();
    const std::size_t before = AppliedStates(stage.Journal()).size();
    stage.Play(script);
    const auto expected = static_cast<std::size_t>(o.presses);
    const auto messages =
        Collect(stage.Instrument(), expected, std::chrono::milliseconds(5000 + 150 * expected));
    bool ok = messages.size() == expected;
    if (!ok)
        std::printf("FAILED: %zu messages for %zu presses\n", messages.size(), expected);
    std::vector<std::int64_t> pressedAt;
    const auto states = AppliedStates(stage.Journal());
    for (std::size_t i = before; i < states.size(); ++i)
        if (states[i].first == 1)
            pressedAt.push_back(states[i].second);
    if (pressedAt.size() != expected) {
        std::printf("FAILED: the pedalboard logged %zu presses of %zu\n", pressedAt.size(),
                    expected);
        return false;
    }
    std::vector<double> ms;
    std::optional<std::ofstream> csv;
    if (!o.csv.empty()) {
        csv.emplace(o.csv);
        *csv << "press,pressed_ns,frame_ns,pedal_to_wire_ms\n";
    }
    for (std::size_t i = 0; i < std::min(messages.size(), expected); ++i) {
        if (NoteOf(messages[i]) != kNote1) {
            std::printf("FAILED: message %zu is %s, not button 1's 90 3c 64\n", i,
                        Hex(messages[i].bytes).c_str());
            ok = false;
        }
        ms.push_back(static_cast<double>(messages[i].frameNs - pressedAt[i]) / 1e6);
        if (csv)
            *csv << i << ',' << pressedAt[i] << ',' << messages[i].frameNs << ',' << ms.back()
                 << '\n';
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

bool RunBounces(const Options& o, Stage& stage, std::mt19937& random) {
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
    const std::size_t before = AppliedStates(stage.Journal()).size();
    stage.Play(script);
    // Played through (about 200 ms a try), whatever arrived meanwhile, then the messages.
    const auto deadline = std::chrono::steady_clock::now() + 5s + 250ms * tries.size();
    auto applied = AppliedStates(stage.Journal());
    while (applied.size() - before < playedStates && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        applied = AppliedStates(stage.Journal());
    }
    const auto messages = Collect(stage.Instrument(), expected, 5s);
    if (applied.size() - before != playedStates) {
        std::printf("FAILED: the pedalboard logged %zu states of %zu\n", applied.size() - before,
                    playedStates);
        return false;
    }
    // Each message is the try's that started last before it arrived.
    std::vector<std::int64_t> starts;
    for (std::size_t i = 0, at = before; i < tries.size(); at += tries[i++].states)
        starts.push_back(applied[at].second);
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

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    char dir[] = "/tmp/quorvane-timing-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return std::perror("mkdtemp"), 2;
    const fs::path work = dir;
    bool ok = true;
    try {
        Stage stage(o, work);
        if (const std::string why = stage.Ready(); !why.empty())
            throw std::runtime_error(why);
        const double periodMs = static_cast<double>(stage.Instrument().PeriodNs()) / 1e6;
        const int windowMs = WindowMs(o);
        std::printf("pedalboard %s, %s %d ms; JACK period %.3f ms\n",
                    o.sampled ? "without an event device (sampled)" : "with an event device",
                    o.sampled ? "sampling period" : "chord window", windowMs, periodMs);
        std::mt19937 random(o.seed);
        if (o.chords > 0)
            ok = RunChords(o, stage, random) && ok;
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
        if (const std::string out = stage.ProgramLog(); !out.empty()) {
            std::printf("FAILED: the program wrote on stdout or stderr:\n%s", out.c_str());
            ok = false;
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        ok = false;
    }
    if (ok) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    } else {
        std::printf("(the run's files are kept in %s)\n", work.c_str());
    }
    return ok ? 0 : 1;
}
