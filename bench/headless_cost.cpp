// What the program costs without a screen (--headless) against its window's mode, in one run,
// through the built program on its stage (tests/support/Stage.h): its own directory, settings
// and default preset, the four-button pedalboard preloaded with an event device (a FIFO standing
// in for /dev/input/eventN), and a real JACK client as the instrument, on a JACK server of the
// run's own (256 frames; QUORVANE_BENCH_JACK_SERVER names it). The window's mode runs on the
// stage's Xvfb with a tray; --headless with no display variable at all. bench/headless_cost.sh
// runs it on a built tree.
//
//   quorvane_headless_cost --program QUORVANE --pedalboard LIB [--rounds K] [--idle-seconds S]
//       [--settle-ms MS] [--starts N]
//
// - Memory and idle: K rounds, each starting the window's mode and then --headless
//   (Stage::StartWiredTo: once the window shows or the program settled, and its port is
//   connected), --settle-ms (default 1000) later reading resident memory (/proc/PID/status:
//   VmRSS, RssAnon, the program's own; RssFile, the libraries; RssShmem, JACK's shared segment,
//   the server's and the same in both), then the CPU time of all the process's threads
//   (/proc/PID/task/*/schedstat) over S seconds (default 10) with nothing pressed. Then pedal 1
//   once: its message must arrive as 90 3c 64, alone, and SIGTERM must end the run with exit
//   code 0. Printed: the medians of each mode and their ratios beside the goals (RssAnon at most
//   0.5x, idle CPU at most 1.0x the window's).
// - Start-up to the first press accepted: N starts of each mode, taking turns (default 5). From
//   the moment the program opens its end of the pedal script, pedal 1 goes down for 15 ms and up
//   for 15 ms, over and over (played by the pedalboard's own thread); the figure is the time
//   from the spawn (just before posix_spawn) to the press, as the pedalboard applied it, whose
//   message arrived first: the first press the program accepted. Its resolution is the 30 ms of
//   one press. Every message must be 90 3c 64.
// Exits non-zero when a start fails, a message is lost or wrong, or a run does not end cleanly.
#include "JackServer.h"
#include "Stage.h"
#include "core/MessageKind.h"
#include "tests/jack/JackReceiver.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quorvane::test;

const std::vector<std::uint8_t> kPress{0x90, 0x3C, 0x64};

struct Options {
    BuiltProgram built;
    int rounds = 3;
    int idleSeconds = 10;
    int settleMs = 1000;
    int starts = 5;
};

Options Parse(int argc, char** argv) {
    Options o;
    BenchArguments args("quorvane_headless_cost", "bench/headless_cost.cpp");
    args.Program(o.built);
    args.Number("--rounds", o.rounds);
    args.Number("--idle-seconds", o.idleSeconds);
    args.Number("--settle-ms", o.settleMs);
    args.Number("--starts", o.starts);
    args.Parse(argc, argv);
    if (o.rounds < 1 || o.idleSeconds < 1 || o.starts < 1 || o.settleMs < 0)
        args.Usage("--rounds, --idle-seconds and --starts take 1 or more");
    return o;
}

std::int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// CPU time of every thread of the process, in ns.
std::int64_t CpuNs(pid_t pid) {
    std::int64_t total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        long long onCpu = 0;
        if (in >> onCpu)
            total += onCpu;
    }
    return total;
}

double Median(std::vector<double> values) {
    return NearestRank(std::move(values), 0.5);
}

// The figures of one mode over its rounds.
struct ModeFigures {
    std::vector<double> rssMb, anonMb, fileMb, shmemMb, idleCpuPercent, firstPressMs;
};

class CostRun {
public:
    explicit CostRun(const Options& o) : o_(o), stage_("headless-cost", o.built) {
        instrument_.emplace("quorvane-headless-rx");
        // Button 1 sends Note On 60, velocity 100, channel 1.
        preset_.Set(0, quorvane::Assignment{0, quorvane::KindByte(quorvane::MessageKind::NoteOn),
                                            60, 100, 1});
    }

    Stage& OnStage() { return stage_; }

    // One round's memory and idle CPU of a mode; false (said why) when the run failed.
    bool Idle(bool headless, ModeFigures& figures) {
        instrument_->Clear();
        Wiring wiring;
        wiring.preset = preset_;
        wiring.headless = headless;
        wiring.launch.pedalboard.timed = true;
        WiredRun wired = stage_.StartWiredTo(*instrument_, wiring);
        ProgramRun& run = *wired.program;
        std::this_thread::sleep_for(std::chrono::milliseconds(o_.settleMs));
        const ResidentMemory memory = ResidentMemoryOf(run.Pid());
        const std::int64_t cpuBefore = CpuNs(run.Pid());
        const std::int64_t before = MonotonicNs();
        std::this_thread::sleep_for(std::chrono::seconds(o_.idleSeconds));
        const std::int64_t cpu = CpuNs(run.Pid()) - cpuBefore;
        const std::int64_t wall = MonotonicNs() - before;
        if (memory.anon < 0 || memory.rss < 0)
            return Fail(headless, "its memory could not be read");
        figures.rssMb.push_back(static_cast<double>(memory.rss) / 1024);
        figures.anonMb.push_back(static_cast<double>(memory.anon) / 1024);
        figures.fileMb.push_back(static_cast<double>(memory.file) / 1024);
        figures.shmemMb.push_back(static_cast<double>(memory.shmem) / 1024);
        figures.idleCpuPercent.push_back(100.0 * static_cast<double>(cpu) /
                                         static_cast<double>(wall));
        PedalWriter(run.PedalsFifo()).Write("1 +40 0 ");
        instrument_->WaitFor(1, 20s);
        std::this_thread::sleep_for(300ms);
        const auto bytes = instrument_->Bytes();
        if (bytes.size() != 1 || bytes[0] != kPress)
            return Fail(headless, "the press sent " + std::to_string(bytes.size()) +
                                      " messages, not one 90 3c 64");
        return End(headless, run);
    }

    // One start's time to its first press accepted, in ms; negative (said why) when it failed.
    double FirstPress(bool headless) {
        instrument_->Clear();
        quorvane::Settings settings;
        settings.midiDevice = static_cast<std::int16_t>(instrument_->InputDeviceNumber());
        stage_.WriteSettings(settings);
        stage_.WritePreset(preset_);
        Launch launch;
        launch.pedalboard.timed = true;
        if (headless) {
            launch.arguments = {"--headless"};
            launch.environment = {
                {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
        }
        const std::unique_ptr<ProgramRun> run = stage_.Start(launch);
        std::optional<PedalWriter> pedals;
        WaitUntil(30s, [&] {
            try {
                pedals.emplace(run->PedalsFifo());
            } catch (const std::exception&) {
            }
            return pedals.has_value() || !run->Running();
        });
        if (!pedals) {
            Fail(headless, "the pedalboard never listened");
            return -1;
        }
        std::string script;
        for (int i = 0; i < 1000; ++i)
            script += "1 +15 0 +15 ";
        pedals->Write(script);
        if (!instrument_->WaitFor(1, 30s)) {
            Fail(headless, "no press was accepted within 30 s");
            return -1;
        }
        const std::int64_t arrived = instrument_->Messages().front().monotonicNs;
        if (!End(headless, *run))
            return -1;
        for (const auto& message : instrument_->Bytes())
            if (message != kPress) {
                Fail(headless, "a press sent " + Hex(message));
                return -1;
            }
        std::int64_t pressed = -1;
        for (const AppliedState& state : run->StatesApplied())
            if (state.state == 1 && state.atNs < arrived)
                pressed = state.atNs;
        if (pressed < 0) {
            Fail(headless, "a message came before any press");
            return -1;
        }
        return static_cast<double>(pressed - run->StartNs()) / 1e6;
    }

private:
    bool Fail(bool headless, const std::string& why) {
        std::printf("FAILED (%s): %s\n", Mode(headless), why.c_str());
        return false;
    }

    // SIGTERM, as the service manager or the session's end sends it: exit code 0, nothing said.
    bool End(bool headless, ProgramRun& run) {
        if (const std::string why = run.Quit(0, 30s); !why.empty())
            return Fail(headless, why);
        if (const std::string out = run.Output(); !out.empty())
            return Fail(headless, "it wrote on stdout or stderr:\n" + out);
        return true;
    }

public:
    static const char* Mode(bool headless) { return headless ? "--headless" : "window"; }

private:
    const Options& o_;
    Stage stage_;
    std::optional<JackReceiver> instrument_;
    quorvane::AssignmentMap preset_;
};

void PrintRow(const char* what, const ModeFigures& window, const ModeFigures& headless,
              std::vector<double> ModeFigures::*field, const char* unit) {
    const double w = Median(window.*field), h = Median(headless.*field);
    std::printf("  %-34s %10.2f %10.2f %8.2fx  %s\n", what, w, h, h / w, unit);
}

bool RunCost(const Options& o) {
    std::optional<CostRun> cost;
    try {
        cost.emplace(o);
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        return false;
    }
    ModeFigures window, headless;
    bool ok = true;
    try {
        for (int round = 0; round < o.rounds && ok; ++round)
            for (const bool mode : {false, true})
                ok = ok && cost->Idle(mode, mode ? headless : window);
        for (int start = 0; start < o.starts && ok; ++start)
            for (const bool mode : {false, true}) {
                const double ms = ok ? cost->FirstPress(mode) : -1;
                ok = ok && ms >= 0;
                (mode ? headless : window).firstPressMs.push_back(ms);
            }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        ok = false;
    }
    if (!ok) {
        cost->OnStage().KeepFiles();
        std::printf("(the run's files are kept in %s)\n", cost->OnStage().Work().c_str());
        return false;
    }
    std::printf("medians of %d rounds (memory %d ms after the start, idle over %d s) and of %d "
                "starts:\n",
                o.rounds, o.settleMs, o.idleSeconds, o.starts);
    std::printf("  %-34s %10s %10s %9s\n", "", "window", "--headless", "ratio");
    PrintRow("VmRSS", window, headless, &ModeFigures::rssMb, "MiB");
    PrintRow("RssAnon (goal: ratio <= 0.5)", window, headless, &ModeFigures::anonMb, "MiB");
    PrintRow("RssFile", window, headless, &ModeFigures::fileMb, "MiB");
    PrintRow("RssShmem (JACK's segment)", window, headless, &ModeFigures::shmemMb, "MiB");
    PrintRow("idle CPU (goal: ratio <= 1.0)", window, headless, &ModeFigures::idleCpuPercent,
             "% of a core");
    PrintRow("start-up to the first press accepted", window, headless, &ModeFigures::firstPressMs,
             "ms");
    std::printf("  idle CPU, each round (window / --headless):");
    for (std::size_t i = 0; i < window.idleCpuPercent.size(); ++i)
        std::printf(" %.3f/%.3f", window.idleCpuPercent[i], headless.idleCpuPercent[i]);
    std::printf(" %% of a core\n  RssAnon, each round (window / --headless):");
    for (std::size_t i = 0; i < window.anonMb.size(); ++i)
        std::printf(" %.2f/%.2f", window.anonMb[i], headless.anonMb[i]);
    std::printf(" MiB\n");
    std::printf("  start-up to the first press, each start (window / --headless):");
    for (std::size_t i = 0; i < window.firstPressMs.size(); ++i)
        std::printf(" %.0f/%.0f", window.firstPressMs[i], headless.firstPressMs[i]);
    std::printf(" ms\n");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    return RunOnJackServer("headless", 256, [&] { return RunCost(o); });
}
