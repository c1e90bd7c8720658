// Start-up time, start-up phases, idle cost and resident memory of the built program, beside a
// bare reference (bench/reference.cpp), all measured from outside the processes.
// On a JACK server of its own (256 frames; QUORVANE_BENCH_JACK_SERVER names it) the probe starts
// a private Xvfb with a tray (trayer), a JACK client with one MIDI input (the only one on the
// server, so it is the program's MIDI device 0), and then the programs, each from a directory of
// its own with a fresh HOME and XDG_RUNTIME_DIR. bench/startup.sh runs it on a built tree.
//
//   quorvane_startup_probe --program QUORVANE --reference REFERENCE --pedalboard LIB
//       [--phase-clock LIB] [--runs N] [--idle-seconds S] [--idle-rounds K] [--presses P]
//       [--settle-ms MS]
//
// - Start-up: N runs of each, taking turns: exec (the clock starts just before posix_spawn) to
//   the window mapped and exposed (the X server's events). The program shows its main window
//   "Quorvanev1.1a (default)" (settings: MIDI device 0; default preset: button 1 sends Note On
//   60, velocity 100, channel 1); the reference its window "Quorvane reference". A box shown
//   by the program fails the run. Each run ends by the window's close request, as a window
//   manager sends it, and must exit with code 0. Resident memory is read 1 s (--settle-ms)
//   after the expose.
// - Phases (with --phase-clock): N more runs of each with bench/phase_clock.cpp preloaded too;
//   the time from one start-up step to the next, by the library calls that begin and end them.
// - The program's pedalboard has an event device (a FIFO standing in for /dev/input/eventN), as a
//   real one has, so the program is woken by the pedals instead of sampling them.
// - Idle: K rounds, each starting the program and then the reference, 1 s after the expose
//   measuring the CPU time of all the process's threads (/proc/PID/task/*/schedstat) and the
//   wake-ups of its main thread (voluntary context switches) over S seconds with nothing
//   pressed (from the memory reading on); then, to tell the capture's share, the program with a
//   pedalboard without an event device (sampled every 20 ms, the default there) and the
//   reference with an empty 20 ms precise timer (what waking up as often as sampling costs by
//   itself). The pedalboard counts the program's readings of the buttons over the whole run.
// - Presses: one more run of the program pressing pedal 1 P times (down, up, 15 ms apart, played
//   by the pedalboard's own thread), reading resident memory every 1,000 presses that arrived.
//   Every press must arrive once as 90 3c 64; the pedalboard's counts of states applied and of
//   messages the program wrote into its JACK output tell a message the program never sent from
//   one JACK lost.
// Exits non-zero when any run failed or a press was lost, doubled or wrong.
#include "JackServer.h"
#include "Stage.h"
#include "core/MessageKind.h"
#include "tests/jack/JackReceiver.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quorvane::test;

constexpr const char* kReferenceWindow = "Quorvane reference";

struct Options {
    BuiltProgram built;
    std::string reference, phaseClock;
    int runs = 20;
    int idleSeconds = 10;
    int idleRounds = 3;
    long presses = 10000;
    int settleMs = 1000;
};

Options Parse(int argc, char** argv) {
    Options o;
    BenchArguments args("quorvane_startup_probe", "bench/startup_probe.cpp");
    args.Program(o.built);
    args.Path("--reference", o.reference);
    args.Path("--phase-clock", o.phaseClock);
    args.Number("--runs", o.runs);
    args.Number("--idle-seconds", o.idleSeconds);
    args.Number("--idle-rounds", o.idleRounds);
    args.Number("--presses", o.presses);
    args.Number("--settle-ms", o.settleMs);
    args.Parse(argc, argv);
    if (o.reference.empty())
        args.Usage("--reference is needed");
    if (o.runs < 1 || o.idleRounds < 0 || o.idleSeconds < 1 || o.presses < 0)
        args.Usage("a count out of range");
    return o;
}

std::string Describe(const ResidentMemory& m) {
    char text[160];
    std::snprintf(text, sizeof text, "VmRSS %6ld KiB (anon %6ld, file %6ld, shmem %6ld)", m.rss,
                  m.anon, m.file, m.shmem);
    return text;
}

// How often the process's main thread went to sleep and was woken since it started (its
// voluntary context switches).
long MainThreadWakeups(pid_t pid) {
    return ProcStatusField(pid, "voluntary_ctxt_switches", pid);
}

// CPU time of every thread of the process, in ns, and how many threads there are.
std::pair<std::int64_t, int> CpuNs(pid_t pid) {
    std::int64_t total = 0;
    int threads = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        long long onCpu = 0;
        if (in >> onCpu) {
            total += onCpu;
            ++threads;
        }
    }
    return {total, threads};
}

double Ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

double Median(const std::vector<double>& v) {
    return NearestRank(v, 0.5);
}

double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

enum class Kind { Program, Reference };

// What one run is asked to do once the window is up.
struct Job {
    Kind kind = Kind::Program;
    bool phases = false;
    int idleSeconds = 0; // 0: no idle measurement
    long presses = 0;
    int samplingMs = 0;       // the program's joy_period; 0 leaves it to the default
    int referenceTimerMs = 0; // the reference with an empty precise timer of this period
    bool sampled = false;     // the program's pedalboard without an event device
};

struct RunResult {
    double mapMs = 0, exposeMs = 0;
    ResidentMemory memory;
    // Stamps of the phase clock since exec, by "label#occurrence".
    std::map<std::string, double> stamps;
    double idleCpuMsPerS = -1;
    int idleThreads = 0;
    double idleWakeupsPerS = -1; // of the main thread
    long buttonReads = -1;       // the program's, over the whole run
    std::vector<std::pair<long, ResidentMemory>> memoryAtPress;
    long arrived = 0;
    bool bytesRight = true;
    long statesApplied = -1, messagesWritten = -1;
    double shutdownMs = 0;
    std::string failure;
    // The probe missed the window's first Expose and asked for another: the exposed time is
    // the probe's, not the program's, so the run's start-up times are left out.
    bool exposeAskedAgain = false;
};

class Probe {
public:
    explicit Probe(const Options& o)
        : o_(o), stage_("startup", o.built), dpy_(stage_.Display().Native()) {
        receiver_.emplace("quorvane-startup-rx");
        const auto inputs = receiver_->MidiInputPorts();
        if (inputs.size() != 1 || inputs[0] != receiver_->InputPortName())
            throw std::runtime_error("the receiver must be the only MIDI input on the server");
        // Button 1 sends Note On 60, velocity 100, channel 1.
        preset_.Set(0, quorvane::Assignment{0, quorvane::KindByte(quorvane::MessageKind::NoteOn),
                                            60, 100, 1});
    }

    // A failed run's files stay for its report.
    void KeepFiles() { stage_.KeepFiles(); }

    RunResult Run(const Job& job) {
        RunResult r;
        const bool program = job.kind == Kind::Program;
        if (program) {
            // The settings and the default preset beside the program, as the last run left
            // nothing.
            quorvane::Settings settings;
            settings.pollingPeriodMs = job.samplingMs;
            stage_.WriteSettings(settings);
            stage_.WritePreset(preset_);
        }
        receiver_->Clear();
        Launch launch;
        launch.pedalboard = {.scripted = job.presses > 0,
                             .eventDevice = program && !job.sampled,
                             .timed = true,
                             .gapMs = 15,
                             .log = false};
        const fs::path phases = stage_.Work() / ("phases-" + std::to_string(++runs_));
        if (job.phases) {
            launch.preloadFirst = o_.phaseClock;
            launch.environment["QUORVANE_PHASES_FILE"] = phases.string();
        }
        if (!program) {
            launch.executable = o_.reference;
            if (job.referenceTimerMs > 0)
                launch.arguments = {"--timer", std::to_string(job.referenceTimerMs)};
        }
        const std::string window = program ? stage_.Caption() : kReferenceWindow;

        const Window root = DefaultRootWindow(dpy_);
        XSelectInput(dpy_, root, SubstructureNotifyMask);
        XSync(dpy_, True); // forget the events of earlier runs
        std::unique_ptr<ProgramRun> child;
        try {
            child = stage_.Start(launch);
        } catch (const std::exception& e) {
            r.failure = e.what();
            return r;
        }
        const std::int64_t t0 = child->StartNs();
        const Window target = WaitForWindow(*child, window, t0, r);
        if (target != None) {
            std::this_thread::sleep_for(std::chrono::milliseconds(o_.settleMs));
            r.memory = ResidentMemoryOf(child->Pid());
            if (job.idleSeconds > 0)
                MeasureIdle(child->Pid(), job.idleSeconds, r);
            if (job.presses > 0)
                Press(*child, job.presses, r);
        }

        const std::int64_t closeAt = MonotonicNs();
        const std::string ended = child->Quit(target, std::chrono::seconds(20));
        r.shutdownMs = Ms(MonotonicNs() - closeAt);
        if (!ended.empty())
            Fail(r, ended);
        r.statesApplied = child->Count("states");
        r.buttonReads = child->Count("updates");
        r.messagesWritten = child->Count("reserved");
        if (job.phases)
            ReadPhases(phases, t0, r);
        if (job.presses > 0)
            CheckPresses(job.presses, r);
        std::error_code ignored;
        fs::remove(phases, ignored);
        if (r.failure.empty())
            fs::remove_all(child->Dir(), ignored);
        else
            r.failure += " (its output is kept in " + (child->Dir() / "output.log").string() + ")";
        return r;
    }

private:
    static void Fail(RunResult& r, const std::string& why) {
        if (r.failure.empty())
            r.failure = why;
    }

    // The named top-level window mapped and then exposed; any box shown before it fails the run.
    Window WaitForWindow(ProgramRun& child, const std::string& name, std::int64_t t0,
                         RunResult& r) {
        const Window root = DefaultRootWindow(dpy_);
        Window target = None;
        const std::int64_t deadline = t0 + 30'000'000'000;
        // A probe that falls behind the program (a loaded machine) may ask for the window's
        // Expose events only after the server sent them; asking for a repaint then brings one.
        std::int64_t askAgainAt = 0;
        while (true) {
            if (MonotonicNs() > deadline) {
                Fail(r, "no window \"" + name + "\" within 30 s");
                return None;
            }
            if (target != None && askAgainAt != 0 && MonotonicNs() > askAgainAt) {
                XSelectInput(dpy_, target, StructureNotifyMask | ExposureMask);
                XClearArea(dpy_, target, 0, 0, 0, 0, True);
                XFlush(dpy_);
                askAgainAt = 0;
                r.exposeAskedAgain = true;
            }
            if (!child.Running()) {
                Fail(r, "it ended before its window appeared");
                return None;
            }
            if (XPending(dpy_) == 0) {
                pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
                poll(&fd, 1, 5);
                continue;
            }
            XEvent ev;
            XNextEvent(dpy_, &ev);
            const std::int64_t now = MonotonicNs();
            if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
                XSelectInput(dpy_, ev.xcreatewindow.window, StructureNotifyMask | ExposureMask);
            } else if (ev.type == MapNotify && ev.xmap.event == root && target == None) {
                const Window w = ev.xmap.window;
                if (stage_.Display().IsDialog(w)) {
                    Fail(r, "a box \"" + stage_.Display().WindowName(w) + "\" appeared");
                    return None;
                }
                if (stage_.Display().WindowName(w) == name) {
                    target = w;
                    r.mapMs = Ms(now - t0);
                    askAgainAt = now + 1'000'000'000;
                }
            } else if (ev.type == Expose && target != None && ev.xexpose.window == target) {
                r.exposeMs = Ms(now - t0);
                return target;
            }
        }
    }

    void MeasureIdle(pid_t pid, int seconds, RunResult& r) {
        const auto [cpu0, threads0] = CpuNs(pid);
        const long wakeups0 = MainThreadWakeups(pid);
        const std::int64_t wall0 = MonotonicNs();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const auto [cpu1, threads1] = CpuNs(pid);
        const long wakeups1 = MainThreadWakeups(pid);
        const std::int64_t wall1 = MonotonicNs();
        r.idleWakeupsPerS =
            static_cast<double>(wakeups1 - wakeups0) / (static_cast<double>(wall1 - wall0) / 1e9);
        // A thread that ended in between would take its time with it.
        if (threads0 != threads1)
            Fail(r, "its thread count changed while idle");
        r.idleThreads = threads1;
        r.idleCpuMsPerS = Ms(cpu1 - cpu0) / (static_cast<double>(wall1 - wall0) / 1e9);
    }

    void Press(ProgramRun& child, long presses, RunResult& r) {
        std::optional<PedalWriter> pedals;
        try {
            pedals.emplace(child.PedalsFifo());
        } catch (const std::exception& e) {
            Fail(r, e.what());
            return;
        }
        // Down and up, played 15 ms apart, longer than the chord window.
        std::string script;
        for (long i = 0; i < presses; ++i)
            script += "1 0 ";
        std::size_t written = 0;
        const std::int64_t until = MonotonicNs() + (presses * 80 + 30'000) * 1'000'000;
        long nextMark = 1000;
        while (MonotonicNs() < until) {
            try {
                written += pedals->WriteSome(std::string_view(script).substr(written));
            } catch (const std::exception&) {
                break; // the presses missing tell
            }
            const long got = static_cast<long>(receiver_->Count());
            if (got >= nextMark) {
                r.memoryAtPress.emplace_back(got, ResidentMemoryOf(child.Pid()));
                nextMark += 1000;
            }
            if (got >= presses)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pedals.reset();
        // Anything sent twice would arrive in this time too.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto messages = receiver_->Messages();
        r.arrived = static_cast<long>(messages.size());
        for (const auto& m : messages)
            if (m.bytes != std::vector<std::uint8_t>{0x90, 60, 100})
                r.bytesRight = false;
    }

    static void CheckPresses(long presses, RunResult& r) {
        if (r.arrived == presses && r.bytesRight && r.statesApplied == 2 * presses &&
            r.messagesWritten == presses)
            return;
        std::string why = std::to_string(r.arrived) + " messages arrived for " +
                          std::to_string(presses) + " presses" +
                          (r.bytesRight ? "" : ", some with wrong bytes");
        if (r.messagesWritten == presses)
            why += "; the program wrote all of them to its JACK output, so the rest was lost "
                   "between the two JACK clients (see the server's xruns)";
        Fail(r, why);
    }

    static void ReadPhases(const fs::path& path, std::int64_t t0, RunResult& r) {
        std::ifstream in(path);
        long long ns = 0;
        int occurrence = 0;
        std::string label;
        while (in >> ns >> occurrence && std::getline(in >> std::ws, label))
            r.stamps.emplace(label + "#" + std::to_string(occurrence), Ms(ns - t0));
        if (r.stamps.empty())
            Fail(r, "the phase clock wrote nothing");
    }

    const Options& o_;
    Stage stage_;
    Display* dpy_;
    quorvane::AssignmentMap preset_;
    std::optional<JackReceiver> receiver_;
    int runs_ = 0;
};

// A start-up step, by the stamp that ends it.
struct Landmark {
    const char* stamp; // "label#occurrence", or "mapped"/"exposed" from the X server
    const char* step;
};

// In the order the program's main thread takes them (app/main.cpp, app/Program.cpp).
const std::vector<Landmark> kProgramSteps = {
    {"loaded#1", "exec to the libraries mapped and relocated"},
    {"main#1", "their initializers, to main()"},
    {"QApplication <#1", "Qt: the application object"},
    {"SDL_InitSubSystem >#1", "the MIDI system asked for, the MIDI port made"},
    {"SDL_InitSubSystem <#1", "SDL: the joystick subsystem (pedalboard attached)"},
    {"QDBusConnection::sessionBus <#1", "Qt: its session bus (none given: libdbus tries one)"},
    {"QFontMetrics >#1", "main window: made, titled, icon and size set"},
    {"QFontMetrics::horizontalAdvance <#1", "main window: fonts started, a text measured"},
    {"QWidget >#2", "main window: the font search's other stretches"},
    {"QMenu >#1", "main window: its controls made"},
    {"SDL_NumJoysticks >#1", "the tray icon's construction, the wiring"},
    {"SDL_JoystickOpen <#2", "pedalboard detection"},
    {"jack_port_register >#1", "settings read, capture started, the device list"},
    {"jack_port_register <#1", "the output port registered"},
    {"jack_connect <#1", "the port connected to device 0"},
    {"open .qv#1", "the value lists"},
    {"QSystemTrayIcon::setVisible >#1", "the preset loaded and shown"},
    {"QSystemTrayIcon::setVisible <#1", "the tray icon shown"},
    {"QWidget::show >#1", "to the window's show()"},
    {"mapped", "show(): the window mapped"},
    {"exposed", "the window exposed"},
};

// The JACK join, on a thread of its own from Qt's session bus on.
const std::vector<Landmark> kProgramJoinSteps = {
    {"jack_client_open >#1", "asked"},
    {"jack_client_open <#1", "the JACK client opened"},
    {"jack_activate <#1", "the JACK client activated"},
};

const std::vector<Landmark> kReferenceSteps = {
    {"loaded#1", "exec to the libraries mapped and relocated"},
    {"main#1", "their initializers, to main()"},
    {"QApplication <#1", "Qt: the application object"},
    {"SDL_InitSubSystem <#1", "SDL: the joystick subsystem (pedalboard attached)"},
    {"SDL_JoystickOpen <#2", "joystick 0 opened"},
    {"jack_client_open >#1", "the window's construction"},
    {"jack_client_open <#1", "JACK client opened"},
    {"jack_port_register <#1", "the output port registered"},
    {"jack_activate <#1", "the client activated"},
    {"jack_connect <#1", "the port connected to the receiver"},
    {"QWidget::show >#1", "to the window's show()"},
    {"mapped", "show(): the window mapped"},
    {"exposed", "the window exposed"},
};

void PrintPhases(const char* who, const std::vector<Landmark>& steps,
                 const std::vector<RunResult>& runs) {
    std::printf("\n%s, median over %zu runs with the phase clock (ms):\n", who, runs.size());
    std::printf("  %-52s %10s %10s\n", "step", "took", "since exec");
    std::vector<double> previous(runs.size(), 0.0);
    for (const Landmark& step : steps) {
        std::vector<double> took, since;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const RunResult& r = runs[i];
            double at = 0;
            if (std::strcmp(step.stamp, "mapped") == 0)
                at = r.mapMs;
            else if (std::strcmp(step.stamp, "exposed") == 0)
                at = r.exposeMs;
            else if (const auto found = r.stamps.find(step.stamp); found != r.stamps.end())
                at = found->second;
            else
                continue;
            took.push_back(at - previous[i]);
            since.push_back(at);
            previous[i] = at;
        }
        if (took.size() != runs.size()) {
            std::printf("  %-52s %10s %10s   (stamp %s missing)\n", step.step, "-", "-",
                        step.stamp);
            continue;
        }
        std::printf("  %-52s %10.2f %10.2f\n", step.step, Median(took), Median(since));
    }
}

void PrintRun(const char* what, int run, const RunResult& r) {
    std::printf("run %2d %-22s mapped %7.1f ms, exposed %7.1f ms, %s, shut-down %6.1f ms\n", run,
                what, r.mapMs, r.exposeMs, Describe(r.memory).c_str(), r.shutdownMs);
    if (!r.failure.empty())
        std::printf("       FAILED: %s\n", r.failure.c_str());
    else if (r.exposeAskedAgain)
        std::printf("       the probe fell behind the window's first Expose; its times are left "
                    "out\n");
    std::fflush(stdout);
}

// Every run the options ask for, and the summaries; false when any failed.
bool RunAll(const Options& o) {
    int failures = 0;
    {
        std::optional<Probe> probe;
        try {
            probe.emplace(o);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvane_startup_probe: %s\n", e.what());
            return false;
        }
        const auto counted = [&](const RunResult& r) {
            failures += r.failure.empty() ? 0 : 1;
            return r.failure.empty();
        };
        int late = 0;
        const auto timed = [&](const RunResult& r) {
            late += r.failure.empty() && r.exposeAskedAgain ? 1 : 0;
            return counted(r) && !r.exposeAskedAgain;
        };

        std::vector<RunResult> program, reference, programPhases, referencePhases;
        for (int run = 1; run <= o.runs; ++run) {
            for (const bool phases : {false, true}) {
                if (phases && o.phaseClock.empty())
                    continue;
                const RunResult p = probe->Run({Kind::Program, phases, 0, 0});
                PrintRun(phases ? "program, phase clock" : "program", run, p);
                if (timed(p))
                    (phases ? programPhases : program).push_back(p);
                const RunResult b = probe->Run({Kind::Reference, phases, 0, 0});
                PrintRun(phases ? "reference, phase clock" : "reference", run, b);
                if (timed(b))
                    (phases ? referencePhases : reference).push_back(b);
            }
        }

        std::vector<double> programIdle, referenceIdle, slowIdle, timerIdle;
        std::vector<double> programWakeups, referenceWakeups;
        for (int round = 1; round <= o.idleRounds; ++round) {
            for (const int variant : {0, 1, 2, 3}) {
                const Kind kind = variant % 2 == 1 ? Kind::Reference : Kind::Program;
                Job job{kind, false, o.idleSeconds, 0, 0, variant == 3 ? 20 : 0};
                job.sampled = variant == 2;
                const RunResult r = probe->Run(job);
                const char* names[] = {"program", "reference", "program, sampled",
                                       "reference, 20 ms timer"};
                const char* who = names[variant];
                std::printf("idle %d %-24s %7.3f ms CPU per s over %d s (%.3f %% of one core), "
                            "main thread woken %.1f times a second, %d threads, %s\n",
                            round, who, r.idleCpuMsPerS, o.idleSeconds, r.idleCpuMsPerS / 10.0,
                            r.idleWakeupsPerS, r.idleThreads, Describe(r.memory).c_str());
                if (kind == Kind::Program)
                    std::printf("       the buttons read %ld times in the whole run (start-up, "
                                "%d ms settling, %d s idle, shut-down)\n",
                                r.buttonReads, o.settleMs, o.idleSeconds);
                if (variant == 0)
                    programWakeups.push_back(r.idleWakeupsPerS);
                if (variant == 1)
                    referenceWakeups.push_back(r.idleWakeupsPerS);
                if (!r.failure.empty())
                    std::printf("       FAILED: %s\n", r.failure.c_str());
                if (counted(r))
                    (variant == 0   ? programIdle
                     : variant == 1 ? referenceIdle
                     : variant == 2 ? slowIdle
                                    : timerIdle)
                        .push_back(r.idleCpuMsPerS);
                std::fflush(stdout);
            }
        }

        if (o.presses > 0) {
            const RunResult r = probe->Run({Kind::Program, false, 0, o.presses});
            std::printf("presses: after start-up %s\n", Describe(r.memory).c_str());
            for (const auto& [arrived, m] : r.memoryAtPress)
                std::printf("  after %6ld presses arrived: %s\n", arrived, Describe(m).c_str());
            std::printf("  %ld presses, %ld messages arrived%s; inside the program %ld pedal "
                        "states applied, %ld messages written to its JACK output\n",
                        o.presses, r.arrived,
                        r.bytesRight ? ", every one 90 3c 64" : ", SOME WITH WRONG BYTES",
                        r.statesApplied, r.messagesWritten);
            if (!r.failure.empty())
                std::printf("  FAILED: %s\n", r.failure.c_str());
            counted(r);
        }

        const auto summary = [](const char* who, const std::vector<RunResult>& runs) {
            std::vector<double> map, expose, rss, anon, file, shmem, shutdown;
            for (const RunResult& r : runs) {
                map.push_back(r.mapMs);
                expose.push_back(r.exposeMs);
                rss.push_back(static_cast<double>(r.memory.rss));
                anon.push_back(static_cast<double>(r.memory.anon));
                file.push_back(static_cast<double>(r.memory.file));
                shmem.push_back(static_cast<double>(r.memory.shmem));
                shutdown.push_back(r.shutdownMs);
            }
            std::printf("  %-24s exec to mapped: median %6.1f ms, max %6.1f ms; to exposed: "
                        "median %6.1f ms, max %6.1f ms; close to exit: median %5.1f ms\n",
                        who, Median(map), Max(map), Median(expose), Max(expose), Median(shutdown));
            std::printf("  %-24s memory once settled (medians): VmRSS %ld KiB, RssAnon "
                        "%ld KiB, RssFile %ld KiB, RssShmem %ld KiB\n",
                        "", static_cast<long>(Median(rss)), static_cast<long>(Median(anon)),
                        static_cast<long>(Median(file)), static_cast<long>(Median(shmem)));
            return Median(expose);
        };
        std::printf("\nstart-up over %d runs each (%d failed runs and %d the probe fell behind "
                    "left out):\n",
                    o.runs, failures, late);
        if (!program.empty() && !reference.empty()) {
            const double p = summary("program", program);
            const double b = summary("reference", reference);
            std::printf("  program / reference, median exec to exposed: %.3f\n", p / b);
        }
        if (!programPhases.empty() && !referencePhases.empty()) {
            const double p = summary("program, phase clock", programPhases);
            const double b = summary("reference, phase clock", referencePhases);
            std::printf("  program / reference with the phase clock: %.3f\n", p / b);
            PrintPhases("start-up steps of the program", kProgramSteps, programPhases);
            PrintPhases("the program's JACK join, on its own thread", kProgramJoinSteps,
                        programPhases);
            PrintPhases("start-up steps of the reference", kReferenceSteps, referencePhases);
        }
        if (!programIdle.empty() && !referenceIdle.empty()) {
            const double p = Median(programIdle), b = Median(referenceIdle);
            std::printf("\nidle, median of %zu rounds of %d s: program %.3f ms CPU per s, "
                        "reference %.3f ms CPU per s, program / reference %.3f\n",
                        programIdle.size(), o.idleSeconds, p, b, p / b);
            std::printf("  main thread woken, medians: program %.1f times a second, reference "
                        "%.1f\n",
                        Median(programWakeups), Median(referenceWakeups));
            if (!slowIdle.empty() && !timerIdle.empty())
                std::printf("  medians: the program sampling its pedalboard %.3f ms CPU per s; "
                            "the reference with an empty 20 ms timer %.3f ms CPU per s\n",
                            Median(slowIdle), Median(timerIdle));
        }
        if (failures != 0)
            probe->KeepFiles();
    }
    std::printf("%s\n", failures == 0 ? "all runs passed" : "SOME RUNS FAILED");
    return failures == 0;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    return RunOnJackServer("startup", 256, [&o] { return RunAll(o); });
}
