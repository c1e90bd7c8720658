// A set played from the pedals through the built program: toggles, preset steps and long
// presses. The program runs on a stage of its own (tests/support/Stage.h) with a four-button
// pedalboard preloaded into it whose event device (a FIFO standing in for /dev/input/eventN)
// wakes the program, and a real JACK client as the instrument, which stamps every message with
// the moment its frame stands for, on a JACK server of the run's own with the period asked for
// (default 256 frames; QUORVANE_BENCH_JACK_SERVER names it). bench/set_timing.sh runs it on a
// built tree.
//
//   quorvane_set_timing --program QUORVANE --pedalboard LIB [--jack-period FRAMES]
//       [--toggles N] [--steps N] [--holds N] [--hold-time MS] [--seed S] [--csv-holds FILE]
//
// Every press and release is of a switch that bounces (1 or 2 breaks and makes again, 0.2 to
// 0.5 ms apart) after all pedals were up a random 60 to 100 ms. Each part starts the program
// afresh; a part with a count of 0 is left out.
// - Toggles (default 200): pedal 1 is button 1, Controller 80 on channel 1 at 127, a toggle; each
//   press is held 40 to 80 ms. The messages must alternate exactly: b0 50 7f, b0 50 00, ...
// - Steps (default 200): ten presets in a folder, "1 song.qv" to "10 song.qv", each with button
//   1 (pedal 1) stepping on, button 2 (pedal 2) stepping back and button 4 (pedal 3) playing its
//   own note, 90 NN 64 for song NN. The steps walk to the last song and back again, over and
//   over, each followed by a press of button 4, which must send the note of the song the step
//   loaded: one note per step, none missed or doubled.
// - Holds (default 100): button 1 is a Note On 60 with release value 0 and a hold to button 2, the
//   sustain pedal (Controller 64 at 127, release value 0); hold_time is --hold-time (default
//   500 ms). The tries alternate: a long press, held the hold time plus 100 to 300 ms, must give
//   b0 40 7f, then b0 40 00; a short one, held 40 to 80 ms, 90 3c 64, then 90 3c 00. Printed:
//   for the long presses, press to wire of the held action (its frame moment minus the moment
//   the switch first closed) against the window plus the hold time plus one JACK period, and its
//   release to wire (minus the moment the switch opened for good) against the settle time plus
//   one period; for the short ones, release to wire of both messages against the settle time
//   plus one period. --csv-holds writes every try's times.
// Exits non-zero when the program fails to come up or end cleanly, writes anything, or when any
// part's messages are not exactly the ones its presses call for. The count of messages the
// program put into its JACK output, printed for each part, tells one it never sent from one JACK
// lost on the way.
#include "Stage.h"
#include "core/CapturePeriod.h"
#include "core/MessageKind.h"
#include "storage/IniFile.h"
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
using quorvane::Assignment;
using quorvane::AssignmentMap;
using quorvane::KindByte;
using quorvane::MessageKind;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kOutputPort = "Quorvane:Quorvane";
// The program settles a release for one window, but never longer than this.
constexpr int kLongestSettleMs = 20;
constexpr int kSongs = 10;

struct Options {
    BuiltProgram built;
    std::string csvHolds;
    int jackPeriod = 256;
    int toggles = 200;
    int steps = 200;
    int holds = 100;
    int holdTimeMs = 500;
    unsigned seed = 20270127;
};

Options Parse(int argc, char** argv) {
    Options o;
    BenchArguments args("quorvane_set_timing", "bench/set_timing.cpp");
    args.Program(o.built);
    args.Number("--jack-period", o.jackPeriod);
    args.Number("--toggles", o.toggles);
    args.Number("--steps", o.steps);
    args.Number("--holds", o.holds);
    args.Number("--hold-time", o.holdTimeMs);
    args.Number("--seed", o.seed);
    args.Text("--csv-holds", o.csvHolds);
    args.Parse(argc, argv);
    if (o.toggles < 0 || o.steps < 0 || o.holds < 0)
        args.Usage("the counts must be 0 or more");
    if (o.holdTimeMs < 200 || o.holdTimeMs > 3000)
        args.Usage("--hold-time must lie within 200 and 3000, as the program keeps it");
    return o;
}

// A script of presses of bouncing switches, and where each press's two edges lie among the
// states it plays.
class Script {
public:
    explicit Script(std::mt19937& random) : random_(random) {}

    // One press of the pedals in `state`, held for `holdMs`, after all pedals were up.
    void Press(int state, double holdMs) {
        std::uniform_real_distribution<double> up(60.0, 100.0), flip(0.2, 0.5);
        std::uniform_int_distribution<int> bounces(1, 2);
        Edges edges;
        edges.firstClose = states_;
        Play(up(random_), state);
        for (int b = bounces(random_); b > 0; --b) {
            Play(flip(random_), 0);
            Play(flip(random_), state);
        }
        Play(holdMs, 0);
        for (int b = bounces(random_); b > 0; --b) {
            Play(flip(random_), state);
            Play(flip(random_), 0);
        }
        edges.lastOpen = states_ - 1;
        presses_.push_back(edges);
    }
    double Between(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random_);
    }

    struct Edges {
        std::size_t firstClose = 0, lastOpen = 0;
    };
    const std::string& Text() const { return text_; }
    std::size_t States() const { return states_; }
    const std::vector<Edges>& Presses() const { return presses_; }

private:
    void Play(double gapMs, int state) {
        char step[32];
        std::snprintf(step, sizeof step, "+%.3f %x ", gapMs, state);
        text_ += step;
        ++states_;
    }

    std::mt19937& random_;
    std::string text_;
    std::size_t states_ = 0;
    std::vector<Edges> presses_;
};

std::string Hex(const Bytes& bytes) {
    std::string text;
    char b[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(b, sizeof b, "%s%02x", text.empty() ? "" : " ", byte);
        text += b;
    }
    return text;
}

struct Spread {
    double p1, p50, p99, min, max;
};

Spread SpreadOf(const std::vector<double>& ms) {
    return {NearestRank(ms, 0.01), NearestRank(ms, 0.5), NearestRank(ms, 0.99),
            *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end())};
}

void PrintSpread(const char* what, const std::vector<double>& ms, const std::string& aimText,
                 double aim) {
    if (ms.empty())
        return;
    const Spread s = SpreadOf(ms);
    std::printf("%s, %zu:\n  median %.3f ms, p1 %.3f ms, p99 %.3f ms, p99 - p1 %.3f ms, min %.3f, "
                "max %.3f\n  the aim: %s = %.3f ms; median off by %.3f ms\n",
                what, ms.size(), s.p50, s.p1, s.p99, s.p99 - s.p1, s.min, s.max, aimText.c_str(),
                aim, s.p50 - aim);
}

// The chord window (and so the release's settle) the program takes on events by default.
int WindowMs() {
    const quorvane::CapturePeriod rule(quorvane::CaptureKind::OnEvents);
    return rule.UsableMs(rule.DefaultMs());
}

// One start of the program on the part's presets, played and ended; what arrived.
struct Played {
    std::vector<AppliedState> applied; // the states of the script, in order
    std::vector<ReceivedMessage> messages;
    double periodMs = 0;
};

// Starts the program on the stage's settings, plays the script once it is up and settled,
// waits for `expected` messages and a while longer, and ends it. False, with why printed, when
// the program did not come up, end cleanly or keep quiet, or the pedalboard did not play it all.
bool PlayOnce(Stage& stage, JackReceiver& instrument, const std::string& caption,
              const Script& script, std::size_t expected, std::chrono::milliseconds playTime,
              Played& played) {
    Launch launch;
    launch.pedalboard.eventDevice = true;
    std::unique_ptr<ProgramRun> program = stage.Start(launch);
    std::string why;
    const WindowId window = program->WaitForWindow(caption, 60s, why);
    if (window == 0)
        throw std::runtime_error(why);
    if (!WaitUntil(30s,
                   [&] { return instrument.IsConnected(kOutputPort, instrument.InputPortName()); }))
        throw std::runtime_error("the program did not connect to the instrument within 30 s");
    if (!WaitUntilSettled(program->Pid(), 300ms, 30s))
        throw std::runtime_error("the program did not settle within 30 s");
    instrument.Clear();
    played.periodMs = static_cast<double>(instrument.PeriodNs()) / 1e6;
    const std::size_t before = program->StatesApplied().size();
    PedalWriter(program->PedalsFifo()).Write(script.Text());
    instrument.WaitFor(expected, playTime + 10s);
    std::this_thread::sleep_for(500ms);
    played.messages = instrument.Messages();
    const std::vector<AppliedState> applied = program->StatesApplied();
    played.applied.assign(applied.begin() + static_cast<std::ptrdiff_t>(before), applied.end());
    bool ok = true;
    if (played.applied.size() != script.States()) {
        std::printf("FAILED: the pedalboard logged %zu states of %zu\n", played.applied.size(),
                    script.States());
        ok = false;
    }
    std::printf("JACK cycles the instrument saw not finished in time (xruns): %llu\n",
                static_cast<unsigned long long>(instrument.Xruns()));
    if (const std::string end = program->Quit(window, 30s); !end.empty()) {
        std::printf("FAILED: %s\n", end.c_str());
        ok = false;
    }
    std::printf("messages the program put into its JACK output: %ld (the instrument got %zu)\n",
                program->Count("reserved"), played.messages.size());
    if (const std::string out = program->Output(); !out.empty()) {
        std::printf("FAILED: the program wrote on stdout or stderr:\n%s", out.c_str());
        ok = false;
    }
    return ok;
}

// The messages against the ones wanted, in order; false at the first that differs.
bool Exactly(const char* part, const std::vector<ReceivedMessage>& got,
             const std::vector<Bytes>& want) {
    for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        const std::string g = i < got.size() ? Hex(got[i].bytes) : "nothing";
        const std::string w = i < want.size() ? Hex(want[i]) : "nothing";
        if (g != w) {
            std::printf("FAILED: %s: message %zu is %s, not %s (%zu messages for %zu)\n", part, i,
                        g.c_str(), w.c_str(), got.size(), want.size());
            return false;
        }
    }
    return true;
}

void WriteHoldTime(const Stage& stage, int holdTimeMs) {
    const quorvane::FileOps files = quorvane::SystemFileOps();
    quorvane::IniFile ini(stage.SettingsFile().string(), files);
    ini.WriteInteger("Quorvane", "hold_time", holdTimeMs);
    ini.UpdateFile();
}

Assignment Message(MessageKind kind, std::uint8_t data1, std::uint8_t data2,
                   std::optional<std::uint8_t> release = std::nullopt) {
    return {
        .kind = KindByte(kind), .data1 = data1, .data2 = data2, .active = 1, .release = release};
}

bool RunToggles(const Options& o, Stage& stage, JackReceiver& instrument, std::mt19937& random) {
    std::printf("\n== toggles: %d presses of pedal 1, button 1 a Controller 80 that toggles\n",
                o.toggles);
    AssignmentMap preset;
    Assignment toggle = Message(MessageKind::Controller, 80, 127);
    toggle.toggle = true;
    preset.Set(0, toggle);
    stage.WritePreset(preset);
    Script script(random);
    std::vector<Bytes> want;
    for (int i = 0; i < o.toggles; ++i) {
        script.Press(1, script.Between(40.0, 80.0));
        want.push_back({0xB0, 80, static_cast<std::uint8_t>(i % 2 == 0 ? 127 : 0)});
    }
    Played played;
    bool ok = PlayOnce(stage, instrument, stage.Caption(), script, want.size(),
                       std::chrono::milliseconds(180 * o.toggles), played);
    ok = Exactly("toggles", played.messages, want) && ok;
    std::vector<double> pressMs;
    for (std::size_t i = 0; i < played.messages.size() && i < script.Presses().size(); ++i)
        pressMs.push_back(
            static_cast<double>(played.messages[i].frameNs -
                                played.applied.at(script.Presses()[i].firstClose).atNs) /
            1e6);
    char aim[96];
    std::snprintf(aim, sizeof aim, "the window plus one JACK period, %d + %.3f", WindowMs(),
                  played.periodMs);
    PrintSpread("press to wire, on and off alike", pressMs, aim, WindowMs() + played.periodMs);
    std::printf("toggles: %s\n", ok ? "every press alternated exactly" : "FAILED");
    return ok;
}

bool RunSteps(const Options& o, Stage& stage, JackReceiver& instrument, std::mt19937& random) {
    std::printf("\n== steps: %d steps across a folder of %d presets, each followed by a press "
                "of the song's own button\n",
                o.steps, kSongs);
    const std::filesystem::path folder = stage.Work() / "set";
    std::filesystem::create_directories(folder);
    const auto songPath = [&folder](int song) {
        return folder / (std::to_string(song) + " song.qv");
    };
    for (int song = 1; song <= kSongs; ++song) {
        AssignmentMap preset;
        preset.Set(0, Assignment{.step = quorvane::PresetStep::Next});
        preset.Set(1, Assignment{.step = quorvane::PresetStep::Previous});
        preset.Set(3, Message(MessageKind::NoteOn, static_cast<std::uint8_t>(song), 100));
        stage.WritePreset(preset, songPath(song));
    }
    quorvane::Settings settings;
    settings.midiDevice = static_cast<std::int16_t>(instrument.InputDeviceNumber());
    settings.presetPath = songPath(1).string();
    stage.WriteSettings(settings);

    Script script(random);
    std::vector<Bytes> want;
    int song = 1, direction = 1;
    for (int i = 0; i < o.steps; ++i) {
        if (song + direction < 1 || song + direction > kSongs)
            direction = -direction;
        script.Press(direction > 0 ? 1 : 2, script.Between(40.0, 80.0));
        song += direction;
        script.Press(4, script.Between(40.0, 80.0));
        want.push_back({0x90, static_cast<std::uint8_t>(song), 100});
    }
    Played played;
    bool ok = PlayOnce(stage, instrument, stage.Caption(songPath(1)), script, want.size(),
                       std::chrono::milliseconds(360 * o.steps), played);
    ok = Exactly("steps", played.messages, want) && ok;
    // The note's press to wire, the press right after a step's load.
    std::vector<double> pressMs;
    for (std::size_t i = 0; i < played.messages.size() && 2 * i + 1 < script.Presses().size(); ++i)
        pressMs.push_back(
            static_cast<double>(played.messages[i].frameNs -
                                played.applied.at(script.Presses()[2 * i + 1].firstClose).atNs) /
            1e6);
    char aim[96];
    std::snprintf(aim, sizeof aim, "the window plus one JACK period, %d + %.3f", WindowMs(),
                  played.periodMs);
    PrintSpread("the song's note after each step, press to wire", pressMs, aim,
                WindowMs() + played.periodMs);
    std::printf("steps: %s\n",
                ok ? "every step loaded the next song, none missed or doubled" : "FAILED");
    return ok;
}

bool RunHolds(const Options& o, Stage& stage, JackReceiver& instrument, std::mt19937& random) {
    std::printf("\n== long presses: %d tries of pedal 1, long and short in turn; button 1 a "
                "Note On 60 held as button 2, the sustain; hold_time %d ms\n",
                o.holds, o.holdTimeMs);
    AssignmentMap preset;
    Assignment note = Message(MessageKind::NoteOn, 60, 100, 0);
    note.hold = 1;
    preset.Set(0, note);
    preset.Set(1, Message(MessageKind::Controller, 64, 127, 0));
    stage.WritePreset(preset);
    quorvane::Settings settings;
    settings.midiDevice = static_cast<std::int16_t>(instrument.InputDeviceNumber());
    stage.WriteSettings(settings);
    WriteHoldTime(stage, o.holdTimeMs);

    Script script(random);
    std::vector<Bytes> want;
    for (int i = 0; i < o.holds; ++i) {
        const bool held = i % 2 == 0;
        script.Press(1, held ? o.holdTimeMs + script.Between(100.0, 300.0)
                             : script.Between(40.0, 80.0));
        if (held) {
            want.push_back({0xB0, 64, 127});
            want.push_back({0xB0, 64, 0});
        } else {
            want.push_back({0x90, 60, 100});
            want.push_back({0x90, 60, 0});
        }
    }
    Played played;
    bool ok = PlayOnce(stage, instrument, stage.Caption(), script, want.size(),
                       std::chrono::milliseconds((o.holdTimeMs + 400) * o.holds), played);
    ok = Exactly("long presses", played.messages, want) && ok;

    std::optional<CsvWriter> csv;
    if (!o.csvHolds.empty())
        csv.emplace(o.csvHolds,
                    std::vector<std::string>{"try", "held", "first_close_ns", "last_open_ns",
                                             "first_frame_ns", "second_frame_ns"});
    std::vector<double> heldMs, heldReleaseMs, shortMs, shortReleaseMs;
    for (std::size_t i = 0; 2 * i + 1 < played.messages.size() && i < script.Presses().size();
         ++i) {
        const auto& edges = script.Presses()[i];
        const std::int64_t closed = played.applied.at(edges.firstClose).atNs;
        const std::int64_t opened = played.applied.at(edges.lastOpen).atNs;
        const std::int64_t first = played.messages[2 * i].frameNs;
        const std::int64_t second = played.messages[2 * i + 1].frameNs;
        const bool held = i % 2 == 0;
        if (held) {
            heldMs.push_back(static_cast<double>(first - closed) / 1e6);
            heldReleaseMs.push_back(static_cast<double>(second - opened) / 1e6);
        } else {
            shortMs.push_back(static_cast<double>(first - opened) / 1e6);
            shortReleaseMs.push_back(static_cast<double>(second - opened) / 1e6);
        }
        if (csv)
            csv->Row(i, held ? 1 : 0, closed, opened, first, second);
    }
    if (csv && !csv->Close()) {
        std::printf("FAILED: %s could not be written\n", o.csvHolds.c_str());
        ok = false;
    }
    const int windowMs = WindowMs();
    const int settleMs = std::min(windowMs, kLongestSettleMs);
    char aim[128];
    std::snprintf(aim, sizeof aim,
                  "the window plus the hold time plus one JACK period, %d + %d + %.3f", windowMs,
                  o.holdTimeMs, played.periodMs);
    PrintSpread("long press: the held action, press to wire", heldMs, aim,
                windowMs + o.holdTimeMs + played.periodMs);
    std::snprintf(aim, sizeof aim, "the settle time plus one JACK period, %d + %.3f", settleMs,
                  played.periodMs);
    PrintSpread("long press: the held action's release, release to wire", heldReleaseMs, aim,
                settleMs + played.periodMs);
    PrintSpread("short press: the button's own message, release to wire", shortMs, aim,
                settleMs + played.periodMs);
    PrintSpread("short press: its release message, release to wire", shortReleaseMs, aim,
                settleMs + played.periodMs);
    std::printf("long presses: %s\n", ok ? "every try gave exactly its two messages" : "FAILED");
    return ok;
}

bool Run(const Options& o) {
    std::optional<Stage> stage;
    std::optional<JackReceiver> instrument;
    bool ok = true;
    try {
        stage.emplace("set", o.built);
        instrument.emplace("quorvane-set-rx");
        const int device = instrument->InputDeviceNumber();
        if (device < 0)
            throw std::runtime_error("the instrument is not among the MIDI inputs");
        quorvane::Settings settings;
        settings.midiDevice = static_cast<std::int16_t>(device);
        stage->WriteSettings(settings);
        std::printf("pedalboard with an event device, chord window %d ms, settle time %d ms\n",
                    WindowMs(), std::min(WindowMs(), kLongestSettleMs));
        std::mt19937 random(o.seed);
        if (o.toggles > 0)
            ok = RunToggles(o, *stage, *instrument, random) && ok;
        if (o.steps > 0)
            ok = RunSteps(o, *stage, *instrument, random) && ok;
        if (o.holds > 0)
            ok = RunHolds(o, *stage, *instrument, random) && ok;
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
    return RunOnJackServer("set", o.jackPeriod, [&o] {
        std::printf("JACK: dummy driver, %d frames at 48 kHz\n", o.jackPeriod);
        return Run(o);
    });
}
