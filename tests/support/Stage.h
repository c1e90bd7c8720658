#pragma once

// What the benchmarks and the end-to-end tests of the built program share, beside
// ChildProcess.h, XServer.h and the servers of a run's own (JackServer.h, PipeWireServer.h),
// which it brings along:
//
// - Stage: the built program as a musician runs it, in a work directory of its own, on a private
//   X display with a tray, with the four-button pedalboard of VirtualPedalboard.cpp preloaded;
//   each start a ProgramRun, or a WiredRun, the program playing to an instrument (a JACK
//   client of the test's). PedalWriter plays the pedals of a start.
// - NearestRank, CsvWriter, ProcStatusField, ResidentMemoryOf and Hex: the figures a benchmark
//   takes and prints.
// - BenchArguments: a benchmark's command line.
// - MachineDescription and LoadAverage: what a benchmark prints about the machine it ran on.
//
// Everything throws std::runtime_error where it cannot do what it says, unless it says otherwise.

#include "ChildProcess.h"
#include "JackServer.h"
#include "PipeWireServer.h"
#include "XServer.h"
#include "core/AssignmentMap.h"
#include "storage/Settings.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quorvane::test {

class JackReceiver;

// ---------------------------------------------------------------------------------------------
// The program on stage

// The program's own MIDI port as JACK names it, "client:port" (devices/midi/MidiOutBackend.h).
std::string ProgramPortName();

// Writes the settings file at `where` through the program's own SaveSettings. An empty
// presetPath writes the default preset's path; a pollingPeriodMs above 0 adds "joy_period", as a
// user adds it by hand (the program never writes it).
void WriteSettingsFile(const SettingsLocation& where, const Settings& settings);

// How the preloaded pedalboard (tests/support/VirtualPedalboard.cpp) behaves in one start.
struct PedalboardSetup {
    // A FIFO the pedal script is written to (QUORVANE_TEST_PEDALS, see PedalWriter). Without
    // one the pedals stay up and the pedalboard runs no thread of its own.
    bool scripted = true;
    // A FIFO standing in for its event device (/dev/input/eventN), which wakes the program as a
    // real one does. Without one the program samples the pedalboard.
    bool eventDevice = true;
    // Without an event device: the states played in time by the pedalboard's own thread, not
    // one to each of the program's samples.
    bool timed = false;
    // Between two played states where the script names no "+N"; 0 keeps the pedalboard's 50 ms.
    int gapMs = 0;
    // A log of each state applied with its moment (ProgramRun::StatesApplied). Off, the
    // pedalboard writes nothing while it plays.
    bool log = true;
};

// What one start runs, beside the stage's program and pedalboard.
struct Launch {
    // After the executable's path.
    std::vector<std::string> arguments;
    PedalboardSetup pedalboard;
    // Another executable than the program on stage (a reference program); empty: the program.
    std::filesystem::path executable;
    // A library preloaded ahead of the pedalboard; empty: none.
    std::string preloadFirst;
    // Variables set on top of the stage's own; an empty value removes one.
    std::map<std::string, std::string> environment;
};

// The built program and the pedalboard library preloaded into it (tests/support's
// libquorvane_test_pedalboard.so), as a benchmark's --program and --pedalboard name them.
struct BuiltProgram {
    std::string program, pedalboard;
};

// One moment the pedalboard applied a state (bit 0 is pedal 1), on CLOCK_MONOTONIC.
struct AppliedState {
    int state = 0;
    std::int64_t atNs = 0;
};

// One start of a program on a Stage, from Stage::Start. Its files (home/, runtime/, the FIFOs,
// output.log with its stdout and stderr, the pedalboard's log and counts) are in Dir(). Whatever
// still runs when the object goes is killed.
class ProgramRun {
public:
    ProgramRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::filesystem::path dir, XServer& display);

    pid_t Pid() const { return process_.Pid(); }
    bool Running() { return process_.Running(); }
    ChildProcess& Process() { return process_; }
    // CLOCK_MONOTONIC in ns just before the process was spawned.
    std::int64_t StartNs() const { return startNs_; }
    const std::filesystem::path& Dir() const { return dir_; }
    // Its stdout and stderr so far.
    std::string Output() const;

    // The pedal script FIFO (Launch::pedalboard.scripted).
    std::filesystem::path PedalsFifo() const { return dir_ / "pedals"; }
    // The states the pedalboard applied so far, from its log, in order.
    std::vector<AppliedState> StatesApplied() const;
    // A count the pedalboard wrote when the program ended: "states" (applied), "reserved"
    // (MIDI messages the program put into its JACK output), "updates" (its readings of the
    // buttons); -1 before the end or for a count it did not write.
    long Count(const std::string& what) const;

    // Waits until a top-level window titled `caption` shows and returns it. Returns 0, with why
    // in `why`, when a box (a dialog) shows first, the program ends or the timeout passes.
    WindowId WaitForWindow(const std::string& caption, std::chrono::milliseconds timeout,
                           std::string& why);
    // Asks the program to end, as the desktop does: the window's close request, as a window
    // manager's close button sends it, or SIGTERM for window 0, as at the session's end. Kills it
    // when it has not ended within the timeout. Empty when it ended with exit code 0, else why.
    std::string Quit(WindowId window, std::chrono::milliseconds timeout);

private:
    std::filesystem::path dir_;
    XServer& display_;
    std::int64_t startNs_ = 0;
    ChildProcess process_;
};

// Sets "jack_latency" in the settings file at `path`.
void WriteJackLatency(const std::filesystem::path& path, int frames);

// What a start wired to an instrument runs with.
struct Wiring {
    // The settings file's (Stage::WriteSettings); the MIDI device becomes the instrument's place
    // among the server's MIDI inputs.
    Settings settings;
    // The default preset, written before the start; none: the file is left as it is.
    std::optional<AssignmentMap> preset;
    // "jack_latency", written after the settings; none: no key.
    std::optional<int> jackLatency;
    Launch launch;
    // The program without a screen: --headless ahead of the launch's arguments, and none of the
    // variables that name a display (unless the launch sets them). The start then returns once
    // the program's port is connected to the instrument and the program has settled (its
    // start-up is through).
    bool headless = false;
};

// A start of the program playing to its instrument, from Stage::StartWiredTo.
struct WiredRun {
    std::unique_ptr<ProgramRun> program;
    // The main window, shown; 0 without a screen (ProgramRun::Quit then sends SIGTERM).
    WindowId window = 0;
};

// Waits until the program's port (ProgramPortName) is connected to the instrument's input.
// False after the timeout, with what the instrument's server has in `why`.
bool AwaitConnection(const JackReceiver& instrument, std::chrono::milliseconds timeout,
                     std::string& why);

// The built program on a stage of its own: a work directory (/tmp/quorvane-TAG-XXXXXX), the
// program copied into its bin/ so that its settings and default preset lie beside it (a portable
// install), and a private Xvfb (1024 x 768) with a tray host. Each Start gets a fresh HOME and
// XDG_RUNTIME_DIR, and nothing of the desktop this process runs from: no session bus, no
// session manager, no X cookie; Qt logs to stderr. A sanitizer build's runtime is told to let the
// pedalboard be preloaded ahead of it (the rest of ASAN_OPTIONS is kept). The work directory is
// removed with the stage unless KeepFiles() was called, or the stage could not be set up (its
// error then names the directory).
class Stage {
public:
    Stage(const std::string& tag, const BuiltProgram& built);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    const std::filesystem::path& Work() const { return work_.path; }
    // The program's directory: the program, "quorvane.ini", "default.qv".
    std::filesystem::path Bin() const { return work_.path / "bin"; }
    std::filesystem::path SettingsFile() const;
    std::filesystem::path DefaultPreset() const;

    // The settings file beside the program, by WriteSettingsFile.
    void WriteSettings(const Settings& settings) const;
    // Writes a preset through the program's own SavePreset; an empty path is the default preset.
    void WritePreset(const AssignmentMap& assignments,
                     const std::filesystem::path& path = {}) const;
    // The main window's caption with this preset loaded, as the program makes it; an empty path
    // is the default preset.
    std::string Caption(const std::filesystem::path& preset = {}) const;

    // Starts the program (or launch.executable) in a fresh directory Work()/run-N.
    std::unique_ptr<ProgramRun> Start(const Launch& launch = {});
    // The program on stage, wired to an instrument, as a musician has it: the settings name the
    // instrument as the MIDI device, the default preset is the one given, and the start returns
    // once the main window shows (60 s at most; without a screen, once the program settled) and
    // the program's port is connected to the instrument (30 s at most). Throws, keeping the stage's
    // files, when the instrument is not among the server's MIDI inputs, a box shows first, the
    // program ends or a wait runs out.
    WiredRun StartWiredTo(const JackReceiver& instrument, const Wiring& wiring);

    XServer& Display() { return *display_; }
    // The top-level window titled `caption` that shows; 0 when none does.
    WindowId ShowingWindow(const std::string& caption);
    // The titles of the boxes (dialogs) that show.
    std::vector<std::string> OpenBoxes();

    void KeepFiles() { work_.keep = true; }
    // Every log in the work directory, each after a line "--- NAME", for a failure's report.
    std::string Logs() const;

private:
    // Made first and removed last, after the processes that write into it have ended.
    struct WorkDirectory {
        explicit WorkDirectory(const std::string& tag);
        ~WorkDirectory();
        std::filesystem::path path;
        bool keep = false;
    };

    WorkDirectory work_;
    std::filesystem::path pedalboard_;
    int runs_ = 0;
    std::unique_ptr<XServer> display_;
    std::unique_ptr<ChildProcess> tray_;
};

// The write end of a start's pedal script FIFO: what is written is played. Each hex digit is
// the state of the four pedals (bit 0 pedal 1); "+N" sets the time in ms from one played state
// to the next, "u" unplugs the pedalboard and "p" plugs it back in (VirtualPedalboard.cpp says
// it all). Opened without waiting: throws when the program has not opened the FIFO. A write to
// a program that has ended raises SIGPIPE, which a caller ignores to see the error instead.
class PedalWriter {
public:
    explicit PedalWriter(const std::filesystem::path& fifo);
    ~PedalWriter();
    PedalWriter(PedalWriter&& other) noexcept;
    PedalWriter& operator=(PedalWriter&&) = delete;
    PedalWriter(const PedalWriter&) = delete;
    PedalWriter& operator=(const PedalWriter&) = delete;

    // The whole script, waiting while the FIFO is full.
    void Write(std::string_view script);
    // As much of the script as the FIFO takes now, without waiting: the number of bytes taken.
    std::size_t WriteSome(std::string_view script);

private:
    int fd_ = -1;
};

// ---------------------------------------------------------------------------------------------
// Figures

// The nearest-rank percentile of the values: the smallest value with at least a share q of
// them at or below it (q from 0 to 1; 0 gives the smallest, 1 the largest). NaN for no values.
double NearestRank(std::vector<double> values, double q);

// A number written with a fixed count of decimals, as printf's "%.Nf" writes it.
struct Fixed {
    double value;
    int decimals;
};
std::ostream& operator<<(std::ostream& out, const Fixed& number);

// The bytes as two lower-case hex digits each, separated by spaces: "90 3c 64".
std::string Hex(const std::vector<std::uint8_t>& bytes);

// A CSV file: the header line at its making, then one line for each Row, its fields written as
// an ostream writes them (Fixed for a count of decimals).
class CsvWriter {
public:
    CsvWriter(const std::filesystem::path& path, const std::vector<std::string>& columns);

    template <class... Fields> void Row(const Fields&... fields) {
        static_assert(sizeof...(Fields) > 0);
        CheckWidth(sizeof...(Fields));
        const char* separator = "";
        ((out_ << separator << fields, separator = ","), ...);
        out_ << '\n';
    }
    // Flushes the file: false when any of it could not be written.
    bool Close();

private:
    void CheckWidth(std::size_t fields) const;

    std::ofstream out_;
    std::size_t columns_;
};

// A number field of /proc/PID/status, or of one of its threads' (/proc/PID/task/THREAD/status):
// the KiB of "VmRSS", the count of "voluntary_ctxt_switches". -1 when it cannot be read.
long ProcStatusField(pid_t pid, std::string_view key, pid_t thread = 0);

// Resident memory in KiB as /proc/PID/status splits it: all of it; anonymous (the process's own
// heap and stacks); file-backed (code and data of the libraries); shared memory (JACK's
// segments). -1 where it cannot be read.
struct ResidentMemory {
    long rss = -1, anon = -1, file = -1, shmem = -1;
};
ResidentMemory ResidentMemoryOf(pid_t pid);

// ---------------------------------------------------------------------------------------------
// The command line and the machine

// A benchmark's command line: "--name value" options and "--name" flags, each bound to a
// variable of the caller's. A wrong command line (an unknown option, a missing or unreadable
// value, or a Usage call) ends the process with exit code 2 and, on stderr,
// "PROGRAM: why (see the head of SOURCE)".
class BenchArguments {
public:
    BenchArguments(std::string program, std::string source);

    // --program and --pedalboard (made absolute), both needed.
    void Program(BuiltProgram& built);
    void Flag(const std::string& name, bool& value);
    void Text(const std::string& name, std::string& value);
    // Made absolute, so that it holds from any directory.
    void Path(const std::string& name, std::string& value);
    void Number(const std::string& name, int& value);
    void Number(const std::string& name, long& value);
    void Number(const std::string& name, unsigned& value);
    // Comma-separated, as "0,3,6,9".
    void Numbers(const std::string& name, std::vector<double>& values);

    // Reads the command line into the variables bound.
    void Parse(int argc, char** argv) const;
    [[noreturn]] void Usage(const std::string& why) const;

private:
    struct Option {
        std::string name;
        bool takesValue;
        std::function<void(const std::string&)> set;
    };
    void Add(const std::string& name, bool takesValue, std::function<void(const std::string&)> set);
    template <class T> void AddNumber(const std::string& name, T& value);

    std::string program_, source_;
    std::vector<Option> options_;
    const BuiltProgram* built_ = nullptr;
};

// "N CPUs, MODEL": the CPUs this process may run on and the processor's name in /proc/cpuinfo.
std::string MachineDescription();
// The load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string LoadAverage();

} // namespace quorvane::test
