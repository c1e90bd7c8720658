// How long the built program takes to end when its JACK server was stopped under it: the
// program on stage wired to an instrument (Stage::StartWiredTo), a real JACK client as the synth,
// the server stopped (SIGTERM and SIGKILL in turn), then, after a pause that moves through the
// program's retries (0 to 1.5 s), the main window closed as a window manager closes it. The time
// is from the close request to the program's end.
//
//   quorvane_exit_time --program QUORVANE --pedalboard LIB [--tries N] [--most-ms MS]
//
// Prints each try and the median and the longest; fails when a try takes longer than MS
// (default 3000), when the program does not end with exit code 0, or when it printed anything.
#include "JackServer.h"
#include "Stage.h"
#include "tests/jack/JackReceiver.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <jack/jack.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace quorvane::test;

constexpr const char* kSynth = "quorvane-exit-synth";

struct Options {
    BuiltProgram built;
    int tries = 50;
    int mostMs = 3000;
};

Options Parse(int argc, char** argv) {
    Options o;
    BenchArguments args("quorvane_exit_time", "bench/exit_time.cpp");
    args.Program(o.built);
    args.Number("--tries", o.tries);
    args.Number("--most-ms", o.mostMs);
    args.Parse(argc, argv);
    if (o.tries < 1 || o.mostMs < 1)
        args.Usage("a count out of range");
    return o;
}

// One try; the time the exit took, or none with why.
std::optional<double> Try(int index, JackServer& server, Stage& stage, std::string& why) {
    if (server.Pid() <= 0 && !server.Restart()) {
        why = "the JACK server did not start";
        return std::nullopt;
    }
    std::optional<JackReceiver> synth;
    synth.emplace(kSynth);
    WiredRun wired;
    try {
        wired = stage.StartWiredTo(*synth, {});
    } catch (const std::exception& e) {
        why = e.what();
        return std::nullopt;
    }
    if (!server.Kill(index % 2 == 0 ? SIGTERM : SIGKILL)) {
        why = "the JACK server could not be stopped";
        return std::nullopt;
    }
    WaitUntil(5s, [&] { return !synth->ServerAlive(); });
    synth.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(index / 2 % 6 * 300));
    const auto start = std::chrono::steady_clock::now();
    why = wired.program->Quit(wired.window, 30s);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!why.empty())
        return std::nullopt;
    if (const std::string out = wired.program->Output(); !out.empty()) {
        why = "the program wrote on stdout or stderr:\n" + out;
        return std::nullopt;
    }
    server.Restart();
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    JackServer server("exit");
    if (!server.Started())
        return 1;
    std::printf("machine: %s\nload average before: %s\n", MachineDescription().c_str(),
                LoadAverage().c_str());
    // The synth's own libjack tells of every server stopped under it.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    std::vector<double> times;
    bool ok = true;
    try {
        Stage stage("exit", o.built);
        for (int i = 0; i < o.tries && ok; ++i) {
            std::string why;
            const std::optional<double> ms = Try(i, server, stage, why);
            if (!ms) {
                std::printf("try %d: FAILED: %s\n", i + 1, why.c_str());
                stage.KeepFiles();
                ok = false;
                break;
            }
            times.push_back(*ms);
            std::printf("try %d (%s, closed %d ms after): exit in %.1f ms\n", i + 1,
                        i % 2 == 0 ? "SIGTERM" : "SIGKILL", i / 2 % 6 * 300, *ms);
            std::fflush(stdout);
            if (*ms > o.mostMs) {
                std::printf("FAILED: longer than %d ms\n", o.mostMs);
                ok = false;
            }
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        ok = false;
    }
    if (!times.empty())
        std::printf("\nexit after the JACK server was stopped, %zu tries: median %.1f ms, longest "
                    "%.1f ms\n",
                    times.size(), NearestRank(times, 0.5),
                    *std::max_element(times.begin(), times.end()));
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return ok ? 0 : 1;
}
