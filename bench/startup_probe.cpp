// Start-up time, resident memory and shut-down of the real program, from outside it
// (bench/startup.sh sets the stage: Xvfb, a tray, a JACK server).
//
//   quorvane_startup_probe [options] PROGRAM
//     --runs N          starts it N times (default 20)
//     --window NAME     the top-level window to wait for (default "Quorvanev1.1a (default)")
//     --box             it is a message box (a transient window), not a main window
//     --template DIR    copies DIR's files beside PROGRAM before every run (settings, preset)
//     --preload LIB     LD_PRELOAD for the program only (the stand-in pedalboard)
//     --receiver        a JACK client with a MIDI input, device 0 for the program
//     --presses N       in the last run, N pedal presses after start-up (needs --preload and
//                       --receiver); counted at the receiver, resident memory every 1,000
//     --settle-ms MS    wait after the window is exposed before reading VmRSS (default 1000)
//     --close window|term   ends each run by the window's close request (default) or SIGTERM
//
// Each run: a fresh HOME and XDG_RUNTIME_DIR; the clock starts just before posix_spawn and
// stops when the X server reports the named window mapped, and then exposed (the moment the
// program is asked to paint it). Watching the X server's events costs the program nothing.
#include "tests/jack/JackReceiver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quorvane::test::MonotonicNs;

struct Options {
    int runs = 20;
    std::string window = "Quorvanev1.1a (default)";
    bool box = false;
    std::string templateDir;
    std::string preload;
    bool receiver = false;
    long presses = 0;
    int settleMs = 1000;
    bool closeByWindow = true;
    std::string program;
};

// Resident memory in kB, as /proc/PID/status splits it: anonymous (the program's own heap and
// stacks), file-backed (code and data of the libraries), shared memory (JACK's segments).
struct Memory {
    long rss = -1, anon = -1, file = -1, shmem = -1;
};

struct RunResult {
    double mapMs = 0, exposeMs = 0;
    bool exposeSeen = false;
    std::vector<std::string> otherWindows; // top-level windows mapped before the named one
    Memory memory;
    std::vector<std::pair<long, Memory>> memoryAtPress; // presses arrived, memory then
    long arrived = 0;
    bool bytesRight = true;
    // The longest gap between two arrivals, and the message after it: a press that never
    // arrived shows as a gap of two presses' time.
    double longestGapMs = 0;
    long longestGapAt = 0;
    double pressingS = 0; // from the start of the presses to the last arrival
    // What the preloaded pedalboard counted inside the program: presses made, and messages
    // RtMidi put into the program's JACK output; -1 when it wrote nothing.
    long pressesMade = -1, messagesWritten = -1;
    double shutdownMs = 0;
    int exitCode = -1;
    std::string failure;      // the start-up or the shut-down: the run's figures are left out
    std::string pressFailure; // the presses: the start-up figures still count
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "quorvane_startup_probe: %s (see the head of bench/startup_probe.cpp)\n",
                 why);
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--runs")
            o.runs = std::stoi(value());
        else if (a == "--window")
            o.window = value();
        else if (a == "--box")
            o.box = true;
        else if (a == "--template")
            o.templateDir = value();
        else if (a == "--preload")
            o.preload = value();
        else if (a == "--receiver")
            o.receiver = true;
        else if (a == "--presses")
            o.presses = std::stol(value());
        else if (a == "--settle-ms")
            o.settleMs = std::stoi(value());
        else if (a == "--close") {
            const std::string how = value();
            if (how != "window" && how != "term")
                Usage("--close takes window or term");
            o.closeByWindow = how == "window";
        } else if (!a.empty() && a[0] != '-' && o.program.empty())
            o.program = a;
        else
            Usage(("unknown argument " + a).c_str());
    }
    if (o.program.empty())
        Usage("no program given");
    if (o.runs < 1)
        Usage("--runs must be at least 1");
    if (o.presses > 0 && (o.preload.empty() || !o.receiver))
        Usage("--presses needs --preload and --receiver");
    return o;
}

long StatusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

Memory MemoryOf(pid_t pid) {
    return {StatusKb(pid, "VmRSS"), StatusKb(pid, "RssAnon"), StatusKb(pid, "RssFile"),
            StatusKb(pid, "RssShmem")};
}

std::string Describe(const Memory& m) {
    char text[160];
    std::snprintf(text, sizeof text, "VmRSS %6ld kB (anon %6ld, file %6ld, shmem %6ld)", m.rss,
                  m.anon, m.file, m.shmem);
    return text;
}

double MsSince(std::int64_t t0) {
    return static_cast<double>(MonotonicNs() - t0) / 1e6;
}

int IgnoreXErrors(Display*, XErrorEvent*) {
    // A window can be gone by the time it is asked about; that is no error here.
    return 0;
}

std::string WindowName(Display* dpy, Window w) {
    char* name = nullptr;
    std::string result;
    if (XFetchName(dpy, w, &name) && name != nullptr)
        result = name;
    if (name != nullptr)
        XFree(name);
    return result;
}

bool IsDialog(Display* dpy, Window w) {
    Window owner = None;
    return XGetTransientForHint(dpy, w, &owner) && owner != None;
}

void AskToClose(Display* dpy, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

// The environment of the program: this one's, with a home and runtime directory of its own.
std::vector<std::string> ChildEnvironment(const Options& o, const fs::path& runDir, bool press) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string kv = *e;
        const std::string key = kv.substr(0, kv.find('='));
        if (key != "HOME" && key != "XDG_RUNTIME_DIR" && key != "XDG_CONFIG_HOME" &&
            key != "LD_PRELOAD" && key != "QUORVANE_STARTUP_PRESSES" &&
            key != "QUORVANE_STARTUP_COUNTS")
            env.push_back(kv);
    }
    env.push_back("HOME=" + (runDir / "home").string());
    env.push_back("XDG_RUNTIME_DIR=" + (runDir / "runtime").string());
    if (!o.preload.empty())
        env.push_back("LD_PRELOAD=" + o.preload);
    if (press)
        env.push_back("QUORVANE_STARTUP_PRESSES=" + std::to_string(o.presses));
    if (!o.preload.empty())
        env.push_back("QUORVANE_STARTUP_COUNTS=" + (runDir / "counts").string());
    return env;
}

void PrepareRun(const Options& o, const fs::path& runDir) {
    fs::create_directories(runDir / "home");
    fs::create_directories(runDir / "runtime");
    fs::permissions(runDir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    if (o.templateDir.empty())
        return;
    const fs::path exeDir = fs::absolute(o.program).parent_path();
    for (const auto& entry : fs::directory_iterator(o.templateDir))
        fs::copy_file(entry.path(), exeDir / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
}

std::optional<int> WaitExit(pid_t pid, int timeoutMs) {
    const std::int64_t until = MonotonicNs() + std::int64_t{timeoutMs} * 1000000;
    while (MonotonicNs() < until) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

RunResult Run(const Options& o, Display* dpy, quorvane::test::JackReceiver* receiver, bool press) {
    RunResult r;
    char pattern[] = "/tmp/qv-startup-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        r.failure = "no temporary directory";
        return r;
    }
    const fs::path runDir = pattern;
    PrepareRun(o, runDir);
    if (receiver != nullptr)
        receiver->Clear();

    std::vector<std::string> env = ChildEnvironment(o, runDir, press);
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = o.program;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string log = (runDir / "program.log").string();
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);

    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, True); // forget the events of earlier runs
    pid_t pid = 0;
    const std::int64_t t0 = MonotonicNs();
    if (posix_spawn(&pid, program.c_str(), &files, nullptr, argv, envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&files);
        r.failure = "cannot start the program";
        return r;
    }
    posix_spawn_file_actions_destroy(&files);

    Window target = None;
    bool done = false;
    const std::int64_t deadline = t0 + 30'000'000'000;
    while (!done) {
        if (MonotonicNs() > deadline) {
            r.failure = "no window \"" + o.window + "\" within 30 s";
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            r.failure = "the program ended before its window appeared";
            pid = 0;
            break;
        }
        if (XPending(dpy) == 0) {
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            poll(&fd, 1, 5);
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        const std::int64_t now = MonotonicNs();
        if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
            XSelectInput(dpy, ev.xcreatewindow.window, StructureNotifyMask | ExposureMask);
        } else if (ev.type == MapNotify && ev.xmap.event == root) {
            const Window w = ev.xmap.window;
            const std::string name = WindowName(dpy, w);
            if (target == None && name == o.window && IsDialog(dpy, w) == o.box) {
                target = w;
                r.mapMs = static_cast<double>(now - t0) / 1e6;
                // Mapped before this probe asked for its exposures: the map time stands in.
                XWindowAttributes a{};
                if (XGetWindowAttributes(dpy, w, &a) && (a.your_event_mask & ExposureMask) == 0) {
                    r.exposeMs = r.mapMs;
                    done = true;
                }
            } else if (target == None && !ev.xmap.override_redirect) {
                r.otherWindows.push_back((IsDialog(dpy, w) ? "box \"" : "window \"") + name + "\"");
            }
        } else if (ev.type == Expose && target != None && ev.xexpose.window == target) {
            r.exposeMs = static_cast<double>(now - t0) / 1e6;
            r.exposeSeen = true;
            done = true;
        }
    }
    if (pid == 0)
        return r;

    if (done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(o.settleMs));
        r.memory = MemoryOf(pid);
    }
    if (done && press) {
        const std::int64_t pressStart = MonotonicNs();
        kill(pid, SIGUSR1);
        // Two samples per press at the default 20 ms, and room for a loaded machine.
        const std::int64_t until = MonotonicNs() + (o.presses * 80 + 30'000) * 1'000'000;
        long nextMark = 1000;
        while (receiver->Count() < static_cast<std::size_t>(o.presses) && MonotonicNs() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const long got = static_cast<long>(receiver->Count());
            if (got >= nextMark) {
                r.memoryAtPress.emplace_back(got, MemoryOf(pid));
                nextMark += 1000;
            }
        }
        // Anything sent twice would arrive in this time too.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto messages = receiver->Messages();
        r.arrived = static_cast<long>(messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (messages[i].bytes != std::vector<std::uint8_t>{0x90, 60, 100})
                r.bytesRight = false;
            const double gap =
                i == 0
                    ? 0
                    : static_cast<double>(messages[i].monotonicNs - messages[i - 1].monotonicNs) /
                          1e6;
            if (gap > r.longestGapMs) {
                r.longestGapMs = gap;
                r.longestGapAt = static_cast<long>(i);
            }
        }
        if (!messages.empty())
            r.pressingS = static_cast<double>(messages.back().monotonicNs - pressStart) / 1e9;
    }

    const std::int64_t closeAt = MonotonicNs();
    if (done && o.closeByWindow)
        AskToClose(dpy, target);
    else
        kill(pid, SIGTERM);
    const std::optional<int> code = WaitExit(pid, 20'000);
    if (!code) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (r.failure.empty())
            r.failure = "the program did not end within 20 s of the close request";
    } else {
        r.exitCode = *code;
        r.shutdownMs = MsSince(closeAt);
        if (*code != 0 && r.failure.empty())
            r.failure = "exit code " + std::to_string(*code);
    }
    if (std::ifstream counts(runDir / "counts"); counts) {
        std::string key;
        long value = 0;
        while (counts >> key >> value)
            (key == "presses" ? r.pressesMade : r.messagesWritten) = value;
    }
    if (done && press && (r.arrived != o.presses || !r.bytesRight)) {
        r.pressFailure = std::to_string(r.arrived) + " messages arrived for " +
                         std::to_string(o.presses) + " presses" +
                         (r.bytesRight ? "" : ", some with wrong bytes");
        if (r.pressesMade == o.presses && r.messagesWritten == o.presses)
            r.pressFailure += "; the program wrote all of them to its JACK output, so the rest "
                              "was lost between the two JACK clients (see the server's xruns)";
    }
    if (r.failure.empty() && r.pressFailure.empty()) {
        std::error_code ignored;
        fs::remove_all(runDir, ignored);
    } else {
        (r.failure.empty() ? r.pressFailure : r.failure) += " (program output kept in " + log + ")";
    }
    return r;
}

double NearestRank(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "quorvane_startup_probe: cannot open the X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreXErrors);
    std::optional<quorvane::test::JackReceiver> receiver;
    if (o.receiver) {
        try {
            receiver.emplace("quorvane-startup-rx");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvane_startup_probe: %s\n", e.what());
            return 1;
        }
    }

    std::vector<double> exposeMs, mapMs, rssKb, anonKb, shutdownMs;
    int failures = 0, pressFailures = 0;
    for (int run = 1; run <= o.runs; ++run) {
        const bool press = o.presses > 0 && run == o.runs;
        const RunResult r = Run(o, dpy, receiver ? &*receiver : nullptr, press);
        std::printf("run %2d: mapped %7.1f ms, exposed %7.1f ms%s, %s, shut-down %6.1f ms, "
                    "exit %d",
                    run, r.mapMs, r.exposeMs, r.exposeSeen ? "" : " (not seen)",
                    Describe(r.memory).c_str(), r.shutdownMs, r.exitCode);
        for (const auto& w : r.otherWindows)
            std::printf("; before it: %s", w.c_str());
        std::printf("\n");
        for (const auto& [presses, m] : r.memoryAtPress)
            std::printf("        after %5ld presses: %s\n", presses, Describe(m).c_str());
        if (press)
            std::printf("        %ld presses, %ld messages arrived%s, the last %.1f s after the "
                        "first press; longest gap %.1f ms, before message %ld\n",
                        o.presses, r.arrived,
                        r.bytesRight ? ", every one 90 3c 64" : ", WRONG BYTES", r.pressingS,
                        r.longestGapMs, r.longestGapAt);
        if (press)
            std::printf("        inside the program: %ld presses made, %ld messages written to "
                        "its JACK output\n",
                        r.pressesMade, r.messagesWritten);
        if (!r.pressFailure.empty()) {
            std::printf("        PRESSES FAILED: %s\n", r.pressFailure.c_str());
            ++pressFailures;
        }
        if (!r.failure.empty()) {
            std::printf("        FAILED: %s\n", r.failure.c_str());
            ++failures;
            continue;
        }
        exposeMs.push_back(r.exposeMs);
        mapMs.push_back(r.mapMs);
        rssKb.push_back(static_cast<double>(r.memory.rss));
        anonKb.push_back(static_cast<double>(r.memory.anon));
        shutdownMs.push_back(r.shutdownMs);
        std::fflush(stdout);
    }
    XCloseDisplay(dpy);
    if (exposeMs.empty())
        return 1;
    const auto row = [](const char* what, const std::vector<double>& v, const char* unit) {
        std::printf("%-34s median %8.1f %s, max %8.1f %s\n", what, NearestRank(v, 0.5), unit,
                    *std::max_element(v.begin(), v.end()), unit);
    };
    std::printf("\nover %zu runs of \"%s\" (%d failed):\n", exposeMs.size(), o.window.c_str(),
                failures);
    row("exec to window mapped", mapMs, "ms");
    row("exec to window exposed", exposeMs, "ms");
    row("VmRSS after start-up", rssKb, "kB");
    row("  of it RssAnon", anonKb, "kB");
    row("close request to exit", shutdownMs, "ms");
    return failures == 0 && pressFailures == 0 ? 0 : 1;
}
