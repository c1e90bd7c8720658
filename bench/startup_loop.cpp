// Whether the built program comes up every time, on PipeWire's JACK under load: it is started
// again and again, and each start must show what it should within 10 s, its main window or its
// box, and end cleanly. It runs on a PipeWire and WirePlumber of its own with their session bus
// (tests/support/PipeWireServer.h), on PipeWire's libjack (it runs itself again on it), and so
// does the program it starts. bench/startup_loop.sh runs it on a built tree.
//
//   quorvane_startup_loop --program QUORVANE --pedalboard LIB [--starts N] [--load N]
//
// - The starts take turns through four cases: a device that opens (the instrument, a JACK
//   client of this program's: the main window shows) or one past the end of the list (the box
//   "Midi device N failed to open" shows first, titled with the window's caption), each with
//   the session bus given (PipeWire's) and without one (libdbus then forks to start one).
//   Default 100 starts.
// - Load: --load busy processes (default: one per CPU) spin for the whole run.
// - Each start's time runs from the spawn to its window or box showing on the X display.
// - A start fails when nothing shows within 10 s (its children are killed with it: a hang at
//   start-up can leave a forked one waiting), when the other one shows, when it does not end
//   with exit code 0 within 30 s of its close, when it writes anything on stdout or stderr, or
//   when a library forked in it once its JACK client was asked for (the preloaded pedalboard
//   counts them).
// Prints each start, then how many of them came up in time and the times' median, p99 and max.
// Exits non-zero when any start failed.
#include "PipeWireServer.h"
#include "Stage.h"
#include "tests/jack/JackReceiver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <jack/jack.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quorvane::test;

constexpr auto kShowWithin = 10s;
// Past the end of any list this server gives.
constexpr int kMissingDevice = 999;

struct Options {
    BuiltProgram built;
    int starts = 100;
    int load = -1; // -1: one per CPU
};

Options Parse(int argc, char** argv) {
    Options o;
    BenchArguments args("quorvane_startup_loop", "bench/startup_loop.cpp");
    args.Program(o.built);
    args.Number("--starts", o.starts);
    args.Number("--load", o.load);
    args.Parse(argc, argv);
    if (o.starts < 1)
        args.Usage("--starts must be 1 or more");
    if (o.load < 0)
        o.load = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    return o;
}

// The children of a process, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return children;
    while (const dirent* task = readdir(dir)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream list(tasks + "/" + task->d_name + "/children");
        pid_t child = 0;
        while (list >> child)
            children.push_back(child);
    }
    closedir(dir);
    return children;
}

struct Case {
    bool opens;      // the device opens: the window shows; else the box
    bool sessionBus; // the session bus is given
};

std::string Describe(const Case& c) {
    return std::string(c.opens ? "window" : "box   ") + (c.sessionBus ? ", bus   " : ", no bus");
}

// One start: empty when it went as it should, else why not; `shownMs` the time to what showed.
std::string StartOnce(Stage& stage, JackReceiver& instrument, const std::string& sessionBus,
                      const Case& c, double& shownMs) {
    quorvane::Settings settings;
    settings.midiDevice =
        static_cast<std::int16_t>(c.opens ? instrument.InputDeviceNumber() : kMissingDevice);
    stage.WriteSettings(settings);
    Launch launch;
    launch.pedalboard.scripted = false;
    launch.pedalboard.eventDevice = false;
    launch.pedalboard.log = false;
    if (c.sessionBus)
        launch.environment["DBUS_SESSION_BUS_ADDRESS"] = sessionBus;
    std::unique_ptr<ProgramRun> run = stage.Start(launch);
    const std::string caption = stage.Caption();

    XServer& x = stage.Display();
    TopWindow shown;
    const std::int64_t deadline = run->StartNs() + std::chrono::nanoseconds(kShowWithin).count();
    // Looked for every 2 ms: the time is the first look that found it.
    while (shown.id == 0 && run->Running() && MonotonicNs() < deadline) {
        for (const TopWindow& w : x.TopWindows())
            if (w.viewable && w.name == caption)
                shown = w;
        shownMs = static_cast<double>(MonotonicNs() - run->StartNs()) / 1e6;
        if (shown.id == 0)
            std::this_thread::sleep_for(2ms);
    }
    if (shown.id == 0) {
        const bool ran = run->Running();
        for (const pid_t child : ChildrenOf(run->Pid()))
            kill(child, SIGKILL);
        return ran ? "nothing showed within 10 s; the output:\n" + run->Output()
                   : "the program ended before anything showed; the output:\n" + run->Output();
    }
    WindowId window = shown.id;
    if (shown.dialog == c.opens)
        return std::string(shown.dialog ? "a box" : "the window") + " showed, not " +
               (c.opens ? "the window" : "the box");
    if (!c.opens) {
        // Asked again while it stays: a box just mapped may not take the request yet.
        const auto boxShows = [&] {
            for (const TopWindow& w : x.TopWindows())
                if (w.id == shown.id && w.viewable)
                    return true;
            return false;
        };
        for (int ask = 0; ask < 20 && boxShows(); ++ask) {
            x.Close(shown.id);
            WaitUntil(500ms, [&] { return !boxShows(); });
        }
        if (boxShows())
            return "the box did not close";
        std::string why;
        window = run->WaitForWindow(caption, kShowWithin, why);
        if (window == 0)
            return "after the box: " + why;
    }
    if (const std::string why = run->Quit(window, 30s); !why.empty())
        return "at its end: " + why;
    if (const std::string output = run->Output(); !output.empty())
        return "it wrote:\n" + output;
    if (const long forks = run->Count("forks_beside_jack"); forks != 0)
        return std::to_string(forks) + " forks once its JACK client was asked for";
    return "";
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    if (!RunOnPipeWireLibjack(argv))
        return 1;
    std::signal(SIGPIPE, SIG_IGN);
    const PipeWireServer server("loop", true);
    if (!server.Started())
        return 1;
    // One that fell back to jackd's library would start the program on whatever jackd answers.
    const std::string jack = jack_get_version_string();
    if (jack.find("PipeWire") == std::string::npos) {
        std::fprintf(stderr, "quorvane_startup_loop: libjack is %s, not PipeWire's\n",
                     jack.c_str());
        return 1;
    }
    std::printf("machine: %s\nload average before: %s\n", MachineDescription().c_str(),
                LoadAverage().c_str());
    std::printf("JACK: %s; %d busy processes beside the starts\n", jack.c_str(), o.load);

    bool ok = true;
    std::vector<double> times;
    int inTime = 0;
    try {
        Stage stage("loop", o.built);
        JackReceiver instrument("quorvane-loop-rx");
        if (instrument.InputDeviceNumber() < 0)
            throw std::runtime_error("the instrument is not among the MIDI inputs");
        std::vector<std::unique_ptr<ChildProcess>> load;
        for (int i = 0; i < o.load; ++i)
            load.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"},
                EnvironmentWith({}), (stage.Work() / "load.log").string()));
        for (int i = 0; i < o.starts; ++i) {
            const Case c{i % 2 == 0, (i / 2) % 2 == 1};
            double shownMs = 0;
            const std::string why =
                StartOnce(stage, instrument, server.SessionBusAddress(), c, shownMs);
            times.push_back(shownMs);
            inTime += why.empty() ? 1 : 0;
            std::printf("start %3d  %s  %s in %7.1f ms%s%s\n", i + 1, Describe(c).c_str(),
                        c.opens ? "window" : "box", shownMs,
                        why.empty() ? "" : "  FAILED: ", why.c_str());
            std::fflush(stdout);
            ok = ok && why.empty();
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        ok = false;
    }
    if (!times.empty())
        std::printf("%d of %zu starts showed their window or box within 10 s and ended cleanly; "
                    "to it: median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                    inTime, times.size(), NearestRank(times, 0.5), NearestRank(times, 0.99),
                    NearestRank(times, 1.0));
    std::printf("load average after: %s\n", LoadAverage().c_str());
    std::printf("%s\n", ok ? "all starts passed" : "SOME STARTS FAILED");
    return ok ? 0 : 1;
}
