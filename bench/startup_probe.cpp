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
//   Each run must keep to the tables below: every landmark stamped, on the thread named (the
//   one that ran main(), or the JACK output's worker by its name), in the table's order on that
//   thread, and after the other thread's landmark named beside it; a run that leaves them fails
//   and prints its stamps.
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
#include <limits>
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

// One stamp of the phase clock: when, in which place of the stamps its thread made, and by
// which thread.
struct Stamp {
    double ms = 0; // since exec
    int sequence = 0;
    long thread = 0;
    std::string threadName;
};

struct RunResult {
    double mapMs = 0, exposeMs = 0;
    ResidentMemory memory;
    // Stamps of the phase clock since exec, by "label#occurrence".
    std::map<std::string, Stamp> stamps;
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

    // bench/phase_clock.cpp's lines: NS OCCURRENCE THREAD_ID THREAD_NAME LABEL.
    static void ReadPhases(const fs::path& path, std::int64_t t0, RunResult& r) {
        std::ifstream in(path);
        long long ns = 0;
        int occurrence = 0;
        Stamp stamp;
        std::string label;
        while (in >> ns >> occurrence >> stamp.thread >> stamp.threadName &&
               std::getline(in >> std::ws, label)) {
            stamp.ms = Ms(ns - t0);
            r.stamps.emplace(label + "#" + std::to_string(occurrence), stamp);
            ++stamp.sequence;
        }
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

// The thread a step runs on: the one that ran main(), or the JACK output's worker (by the name
// it gives itself).
enum class On { Main, JackWorker };
constexpr const char* kJackWorkerName = "jack-worker";

const char* Describe(On on) {
    return on == On::Main ? "main" : kJackWorkerName;
}

// A start-up step, by the stamp that ends it.
struct Landmark {
    const char* stamp; // "label#occurrence", or "mapped"/"exposed" from the X server
    On on;
    const char* step;
    // A stamp of another thread that comes before this one in every start-up (the step that
    // hands work over or waits for it), or none.
    const char* after = nullptr;
};

// In the order the program takes them (app/main.cpp, app/Program.cpp), each on its thread.
const std::vector<Landmark> kProgramSteps = {
    {"loaded#1", On::Main, "exec to the libraries mapped and relocated"},
    {"main#1", On::Main, "their initializers, to main()"},
    {"QApplication <#1", On::Main, "Qt: the application object"},
    {"open quorvane.ini#1", On::Main, "the settings found, the MIDI system they ask for"},
    {"open quorvane.ini#2", On::Main, "the JACK period they ask for"},
    {"SDL_InitSubSystem >#1", On::Main, "the MIDI port made"},
    {"SDL_InitSubSystem <#1", On::Main, "SDL: the joystick subsystem (pedalboard attached)"},
    {"QDBusConnection::sessionBus <#1", On::Main,
     "Qt: its session bus (none given: libdbus tries one)"},
    {"std::thread >#1", On::Main, "the JACK join handed to the output's worker"},
    {"QFontMetrics >#1", On::Main, "main window: made, titled, icon and size set"},
    {"QFontMetrics::horizontalAdvance <#1", On::Main,
     "main window: fonts started, a text measured"},
    {"QWidget >#2", On::Main, "main window: the font search's other stretches"},
    {"QMenu >#1", On::Main, "main window: its controls made"},
    {"SDL_NumJoysticks >#1", On::Main, "the tray icon's construction, the wiring"},
    {"SDL_JoystickOpen <#2", On::Main, "pedalboard detection"},
    {"open quorvane.ini#3", On::Main, "the settings read"},
    {"jack_get_ports >#1", On::Main, "capture started; the device list waits for the join",
     "jack_activate <#1"},
    {"jack_get_ports <#1", On::Main, "the device list"},
    {"open .qv#1", On::Main, "device 0 opened (waits for the route), the value lists",
     "jack_connect <#1"},
    {"QSystemTrayIcon::setVisible >#1", On::Main, "the preset loaded and shown"},
    {"QSystemTrayIcon::setVisible <#1", On::Main, "the tray icon shown"},
    {"QWidget::show >#1", On::Main, "to the window's show()"},
    {"mapped", On::Main, "show(): the window mapped"},
    {"exposed", On::Main, "the window exposed"},
};

// The JACK join and the route to device 0, on the output's worker from Qt's session bus on.
const std::vector<Landmark> kProgramJoinSteps = {
    {"jack_client_open >#1", On::JackWorker, "asked", "std::thread >#1"},
    {"jack_client_open <#1", On::JackWorker, "the JACK client opened"},
    {"jack_port_register <#1", On::JackWorker, "the output port registered"},
    {"jack_activate <#1", On::JackWorker, "the JACK client activated"},
    {"jack_get_ports >#2", On::JackWorker, "the route to device 0 asked (after the device list)",
     "jack_get_ports <#1"},
    {"jack_get_ports <#2", On::JackWorker, "the server's MIDI inputs listed"},
    {"jack_port_get_connections >#1", On::JackWorker, "the drain (nothing sent yet)"},
    {"jack_port_disconnect >#1", On::JackWorker, "the port's connections read (none yet)"},
    {"jack_port_disconnect <#1", On::JackWorker, "the port's connections undone (none yet)"},
    {"jack_connect <#1", On::JackWorker, "the port connected to device 0"},
};

const std::vector<Landmark> kReferenceSteps = {
    {"loaded#1", On::Main, "exec to the libraries mapped and relocated"},
    {"main#1", On::Main, "their initializers, to main()"},
    {"QApplication <#1", On::Main, "Qt: the application object"},
    {"SDL_InitSubSystem <#1", On::Main, "SDL: the joystick subsystem (pedalboard attached)"},
    {"SDL_JoystickOpen <#2", On::Main, "joystick 0 opened"},
    {"jack_client_open >#1", On::Main, "the window's construction"},
    {"jack_client_open <#1", On::Main, "JACK client opened"},
    {"jack_port_register <#1", On::Main, "the output port registered"},
    {"jack_activate <#1", On::Main, "the client activated"},
    {"jack_connect <#1", On::Main, "the port connected to the receiver"},
    {"QWidget::show >#1", On::Main, "to the window's show()"},
    {"mapped", On::Main, "show(): the window mapped"},
    {"exposed", On::Main, "the window exposed"},
};

// A landmark as one run saw it; the X server's two are the main thread's, after its last stamp.
std::optional<Stamp> Seen(const RunResult& r, const std::string& stamp) {
    if (stamp == "mapped" || stamp == "exposed") {
        Stamp x;
        x.ms = stamp == "mapped" ? r.mapMs : r.exposeMs;
        x.sequence = std::numeric_limits<int>::max();
        if (const auto main = r.stamps.find("main#1"); main != r.stamps.end())
            x.thread = main->second.thread;
        return x;
    }
    if (const auto found = r.stamps.find(stamp); found != r.stamps.end())
        return found->second;
    return std::nullopt;
}

// Where a run's start-up left the table's order or threads: each landmark stamped, on the thread
// the table names, after the one before it on that thread (by the order that thread made its
// stamps) and after the other thread's stamp it names. Empty when the run kept to the table.
std::string Disagreement(const std::vector<Landmark>& steps, const RunResult& r) {
    const auto main = r.stamps.find("main#1");
    if (main == r.stamps.end())
        return "no stamp of main()";
    std::map<On, Stamp> last;
    for (const Landmark& step : steps) {
        const std::optional<Stamp> seen = Seen(r, step.stamp);
        if (!seen)
            return std::string("no stamp ") + step.stamp;
        const bool onMain = seen->thread == main->second.thread;
        const bool onWorker = !onMain && seen->threadName == kJackWorkerName;
        if ((step.on == On::Main && !onMain) || (step.on == On::JackWorker && !onWorker))
            return std::string(step.stamp) + " on thread " + std::to_string(seen->thread) + " \"" +
                   seen->threadName + "\", not the " + Describe(step.on) + " thread";
        if (const auto before = last.find(step.on); before != last.end()) {
            const Stamp& b = before->second;
            if (seen->sequence < b.sequence || seen->ms < b.ms)
                return std::string(step.stamp) + " came before the step above it on the " +
                       Describe(step.on) + " thread";
        }
        if (step.after != nullptr) {
            const std::optional<Stamp> cause = Seen(r, step.after);
            if (!cause)
                return std::string("no stamp ") + step.after;
            if (seen->ms < cause->ms)
                return std::string(step.stamp) + " came before " + step.after;
        }
        last[step.on] = *seen;
    }
    return {};
}

// A run with the phase clock that left its tables fails, and shows what it stamped instead.
void CheckPhases(std::initializer_list<const std::vector<Landmark>*> tables, RunResult& r) {
    for (const auto* table : tables) {
        const std::string why = Disagreement(*table, r);
        if (why.empty())
            continue;
        if (r.failure.empty())
            r.failure = "its start-up left the phase table: " + why;
        std::vector<std::pair<std::string, Stamp>> stamps(r.stamps.begin(), r.stamps.end());
        std::sort(stamps.begin(), stamps.end(),
                  [](const auto& a, const auto& b) { return a.second.ms < b.second.ms; });
        std::printf("       its stamps (ms since exec, thread):\n");
        for (const auto& [label, stamp] : stamps)
            std::printf("       %9.2f %-16s %s\n", stamp.ms, stamp.threadName.c_str(),
                        label.c_str());
        return;
    }
}

void PrintPhases(const char* who, const std::vector<Landmark>& steps,
                 const std::vector<RunResult>& runs) {
    std::printf("\n%s, median over %zu runs with the phase clock (ms):\n", who, runs.size());
    std::printf("  %-52s %-12s %10s %10s\n", "step", "thread", "took", "since exec");
    std::vector<double> previous(runs.size(), 0.0);
    for (const Landmark& step : steps) {
        std::vector<double> took, since;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const RunResult& r = runs[i];
            const std::optional<Stamp> seen = Seen(r, step.stamp);
            if (!seen)
                continue;
            const double at = seen->ms;
            took.push_back(at - previous[i]);
            since.push_back(at);
            previous[i] = at;
        }
        if (took.size() != runs.size()) {
            std::printf("  %-52s %-12s %10s %10s   (stamp %s missing)\n", step.step,
                        Describe(step.on), "-", "-", step.stamp);
            continue;
        }
        std::printf("  %-52s %-12s %10.2f %10.2f\n", step.step, Describe(step.on), Median(took),
                    Median(since));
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
                RunResult p = probe->Run({Kind::Program, phases, 0, 0});
                if (phases)
                    CheckPhases({&kProgramSteps, &kProgramJoinSteps}, p);
                PrintRun(phases ? "program, phase clock" : "program", run, p);
                if (timed(p))
                    (phases ? programPhases : program).push_back(p);
                RunResult b = probe->Run({Kind::Reference, phases, 0, 0});
                if (phases)
                    CheckPhases({&kReferenceSteps}, b);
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
