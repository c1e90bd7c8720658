/*
 * Puts the built program into a work directory with a private display, starts it there and watches
 * it from outside. A Stage holds what the starts share: the copied program, its settings and
 * preset, the X server and the tray. Stage::Start builds a directory and an environment for one
 * start and hands them to a ProgramRun, which reads the pedalboard's files and looks for windows
 * on the stage's display. StartWiredTo writes the settings before such a start and waits
 * afterwards until the program is connected to the instrument. PedalWriter feeds the FIFO that
 * Start made.
 */
#include "Stage.h"

#include "JackReceiver.h"
#include "core/AppInfo.h"
#include "devices/midi/MidiOutBackend.h"
#include "storage/FileOps.h"
#include "storage/IniFile.h"
#include "storage/Preset.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvane::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void MakeFifo(const fs::path& path) {
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo " + path.string() + ": errno " + std::to_string(errno));
}

// ASAN_OPTIONS as the caller has it, with what a preloaded pedalboard needs of a sanitizer
// build: its runtime insists on coming first in the preload list otherwise. Full allocation
// stacks, since the fast unwinder stops at the first library built without frame pointers
// (libdbus), and the leak suppressions match by function name. A build without a sanitizer
// reads none of it.
std::string SanitizerOptions() {
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string options = given != nullptr ? given : "";
    // Options are separated by colons: "detect_leaks=1" becomes
    // "detect_leaks=1:verify_asan_link_order=0:fast_unwind_on_malloc=0".
    if (!options.empty())
        options += ':';
    return options + "verify_asan_link_order=0:fast_unwind_on_malloc=0";
}

} // namespace

std::string ProgramPortName() {
    return std::string(kOutputClientName) + ":" + kOwnPortName;
}

// Clears `why` on entry, so an earlier reason held in the same string is lost. On failure it lists
// the MIDI outputs the server has at that moment, which tells a program without a port from one
// that is merely not connected.
bool AwaitConnection(const JackReceiver& instrument, std::chrono::milliseconds timeout,
                     std::string& why) {
    why.clear();
    if (WaitUntil(timeout, [&] {
            return instrument.IsConnected(ProgramPortName(), instrument.InputPortName());
        }))
        return true;
    std::string outputs;
    for (const std::string& port : instrument.MidiOutputPorts())
        outputs += " " + port;
    why = ProgramPortName() + " is not connected to " + instrument.InputPortName() + " within " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
          " s; the server's MIDI outputs:" + (outputs.empty() ? " none" : outputs);
    return false;
}

// ---------------------------------------------------------------------------------------------
// ProgramRun

ProgramRun::ProgramRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       fs::path dir, XServer& display)
    : dir_(std::move(dir)), display_(display), startNs_(MonotonicNs()),
      process_(argv, env, (dir_ / "output.log").string()) {}

std::string ProgramRun::Output() const {
    return process_.Log();
}

// The state is read as hexadecimal and the moment as decimal: "virtual pedalboard: pedals 5 at
// 1200" gives state 5, bits 0 and 2, at 1200 ns. A line that does not yield both numbers is
// skipped.
std::vector<AppliedState> ProgramRun::StatesApplied() const {
    std::vector<AppliedState> states;
    std::istringstream in(ReadFile(dir_ / "pedals.log"));
    for (std::string line; std::getline(in, line);) {
        unsigned state = 0;
        long long at = 0;
        if (std::sscanf(line.c_str(), "virtual pedalboard: pedals %X at %lld", &state, &at) == 2)
            states.push_back({static_cast<int>(state), at});
    }
    return states;
}

// The file is a run of name and value pairs: from "states 12 reserved 30", "reserved" gives 30.
// The search ends at the first pair that cannot be read.
long ProgramRun::Count(const std::string& what) const {
    std::istringstream in(ReadFile(dir_ / "counts"));
    std::string name;
    long value = -1;
    while (in >> name >> value)
        if (name == what)
            return value;
    return -1;
}

WindowId ProgramRun::WaitForWindow(const std::string& caption, std::chrono::milliseconds timeout,
                                   std::string& why) {
    WindowId found = 0;
    why.clear();
    // The result of WaitUntil is not needed, since `found` and `why` tell the outcomes apart. Both
    // still empty means that the timeout passed.
    WaitUntil(timeout, [&] {
        for (const TopWindow& w : display_.TopWindows()) {
            if (!w.viewable)
                continue;
            // Tested ahead of the caption, so a dialog with the very title waited for still counts
            // as a box.
            if (w.dialog) {
                why = "a box \"" + w.name + "\" appeared";
                return true;
            }
            // No return here: the rest of the list is still looked through, and a box further on
            // makes the wait fail.
            if (w.name == caption)
                found = w.id;
        }
        // Asked only when no window was found in this round, so that a start-up that failed ends
        // the wait at once and not at the timeout.
        if (found == 0 && !process_.Running())
            why = "the program ended during its start-up";
        return found != 0 || !why.empty();
    });
    if (found == 0 && why.empty())
        why = "no window \"" + caption + "\" within " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
              " s";
    // A box may have shown together with the window. `why` then decides, and the window found is
    // not returned.
    return why.empty() ? found : 0;
}

std::string ProgramRun::Quit(WindowId window, std::chrono::milliseconds timeout) {
    if (window != 0)
        display_.Close(window);
    else
        process_.Signal(SIGTERM);
    const std::optional<int> status = process_.Wait(timeout);
    if (!status) {
        // SIGKILL cannot be caught, so the second wait is there to collect the process, not to let
        // it finish its work.
        process_.Signal(SIGKILL);
        process_.Wait(10s);
        return "the program did not end within " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
               " s of " + (window != 0 ? "its close" : "SIGTERM");
    }
    const std::string how = DescribeStatus(*status);
    return how == "exit code 0" ? "" : "the program ended with " + how;
}

// ---------------------------------------------------------------------------------------------
// Stage

Stage::WorkDirectory::WorkDirectory(const std::string& tag) {
    std::string pattern = "/tmp/quorvane-" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + pattern + ": errno " + std::to_string(errno));
    path = pattern;
}

// Runs even when Stage's constructor throws, since work_ is complete by then. That is why `keep`
// has to be set before the exception leaves.
Stage::WorkDirectory::~WorkDirectory() {
    if (keep)
        return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// The pedalboard's path is made absolute because it goes into LD_PRELOAD, where a relative one
// would depend on the working directory of the program started.
Stage::Stage(const std::string& tag, const BuiltProgram& built)
    : work_(tag), pedalboard_(fs::absolute(built.pedalboard)) {
    try {
        display_ = std::make_unique<XServer>(work_.path.string(), 1024, 768);
        tray_ = StartTrayHost(*display_, (work_.path / "trayer.log").string());
        // A tray host that is running may still not own the tray, so the display is asked.
        if (!display_->TrayOwned())
            throw std::runtime_error("trayer did not take the system tray");
        fs::create_directory(Bin());
        fs::copy_file(built.program, Bin() / "quorvane");
        // The window's run is a library the program loads from beside itself.
        const fs::path window = fs::path(built.program).parent_path() / "libquorvane_window.so";
        fs::copy_file(window, Bin() / window.filename());
    } catch (const std::exception& e) {
        work_.keep = true;
        throw std::runtime_error(std::string(e.what()) + " (the stage's files are kept in " +
                                 work_.path.string() + ")");
    }
}

// Members go in reverse order of declaration: the tray host, then the display, then the work
// directory their logs are in. A ProgramRun refers to the display and must not be used for windows
// after its stage.
Stage::~Stage() = default;

fs::path Stage::SettingsFile() const {
    return SettingsLocation{Bin().string() + "/"}.IniPath();
}

fs::path Stage::DefaultPreset() const {
    return SettingsLocation{Bin().string() + "/"}.DefaultPresetPath();
}

void WriteSettingsFile(const SettingsLocation& where, const Settings& settings) {
    const FileOps files = SystemFileOps();
    // An empty preset path is replaced here, so the settings name the default preset outright.
    SaveSettings(where, files, settings.midiDevice,
                 settings.presetPath.empty() ? where.DefaultPresetPath() : settings.presetPath,
                 settings.left, settings.top);
    // Written in a second step, after SaveSettings. At 0 or below the key is not written.
    if (settings.pollingPeriodMs > 0) {
        IniFile ini(where.IniPath(), files);
        ini.WriteInteger(AppName, "joy_period", settings.pollingPeriodMs);
        ini.UpdateFile();
    }
}

void WriteJackLatency(const fs::path& path, int frames) {
    IniFile ini(path.string(), SystemFileOps());
    ini.WriteInteger(AppName, "jack_latency", frames);
    ini.UpdateFile();
}

void Stage::WriteSettings(const Settings& settings) const {
    WriteSettingsFile(SettingsLocation{Bin().string() + "/"}, settings);
}

void Stage::WritePreset(const AssignmentMap& assignments, const fs::path& path) const {
    SavePreset(path.empty() ? DefaultPreset().string() : path.string(), assignments,
               SystemFileOps());
}

std::string Stage::Caption(const fs::path& preset) const {
    return PresetCaption(preset.empty() ? DefaultPreset().string() : preset.string());
}

// Each start takes the next number, the first being run-1, so logs and FIFOs of earlier starts are
// not touched. The FIFOs exist before the program is spawned, since their paths are handed to it
// in its environment.
std::unique_ptr<ProgramRun> Stage::Start(const Launch& launch) {
    const fs::path dir = work_.path / ("run-" + std::to_string(++runs_));
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "runtime");
    // A runtime directory has to be open to its owner alone (0700). create_directories leaves the
    // mode to the umask, often 0755, so it is replaced here.
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const PedalboardSetup& pedals = launch.pedalboard;
    if (pedals.scripted)
        MakeFifo(dir / "pedals");
    if (pedals.eventDevice)
        MakeFifo(dir / "event-node");

    // An empty value removes the variable, so a pedalboard feature that is off leaves no trace in
    // the environment, and the desktop's session bus, session manager and X cookie do not get
    // through.
    std::map<std::string, std::string> env = {
        {"DISPLAY", display_->Name()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"HOME", (dir / "home").string()},
        {"XDG_CONFIG_HOME", (dir / "home" / ".config").string()},
        {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
        {"LD_PRELOAD", launch.preloadFirst.empty()
                           ? pedalboard_.string()
                           : launch.preloadFirst + ":" + pedalboard_.string()},
        {"QUORVANE_TEST_PEDALS", pedals.scripted ? (dir / "pedals").string() : ""},
        {"QUORVANE_TEST_EVENT_NODE", pedals.eventDevice ? (dir / "event-node").string() : ""},
        {"QUORVANE_TEST_PEDALS_TIMED", pedals.timed ? "1" : ""},
        {"QUORVANE_TEST_PEDALS_GAP_MS", pedals.gapMs > 0 ? std::to_string(pedals.gapMs) : ""},
        {"QUORVANE_TEST_PEDALS_LOG", pedals.log ? (dir / "pedals.log").string() : ""},
        {"QUORVANE_TEST_COUNTS", (dir / "counts").string()},
        {"ASAN_OPTIONS", SanitizerOptions()},
        // Qt's messages on stderr, where a check of the output sees them, not in the system's
        // journal (Qt's choice when stderr is no terminal).
        {"QT_FORCE_STDERR_LOGGING", "1"},
        {"DBUS_SESSION_BUS_ADDRESS", ""},
        {"SESSION_MANAGER", ""},
        {"XAUTHORITY", ""},
    };
    // Applied last, so a launch can override any variable above, LD_PRELOAD included. It then has
    // to name the pedalboard itself if it still wants it.
    for (const auto& [name, value] : launch.environment)
        env[name] = value;
    std::vector<std::string> argv{
        (launch.executable.empty() ? Bin() / "quorvane" : launch.executable).string()};
    argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
    return std::make_unique<ProgramRun>(argv, EnvironmentWith(env), dir, *display_);
}

// Failures are gathered in `why` and thrown at one place at the end. The settings, latency and
// preset files are all written before the start, for the program to find them when it comes up.
WiredRun Stage::StartWiredTo(const JackReceiver& instrument, const Wiring& wiring) {
    WiredRun wired;
    std::string why;
    const int device = instrument.InputDeviceNumber();
    if (device < 0) {
        why = instrument.InputPortName() + " is not among the server's MIDI inputs";
    } else {
        // A copy, since the wiring is const and its own MIDI device is replaced by the
        // instrument's number.
        Settings settings = wiring.settings;
        settings.midiDevice = static_cast<std::int16_t>(device);
        // Comes before the latency, which is a further key in the same file.
        WriteSettings(settings);
        if (wiring.jackLatency)
            WriteJackLatency(SettingsFile(), *wiring.jackLatency);
        if (wiring.preset)
            WritePreset(*wiring.preset);
        if (wiring.headless) {
            Launch launch = wiring.launch;
            // Put first, so that the launch's own arguments keep their order behind it.
            launch.arguments.insert(launch.arguments.begin(), "--headless");
            // try_emplace leaves a name the launch already has, so a launch that sets DISPLAY
            // keeps it. The others get an empty value, which removes them.
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                launch.environment.try_emplace(name, "");
            wired.program = Start(launch);
            // Connected first, the preset after: a press before would find every slot off.
            if (AwaitConnection(instrument, std::chrono::seconds(30), why) &&
                !WaitUntilSettled(wired.program->Pid(), std::chrono::milliseconds(300),
                                  std::chrono::seconds(30)))
                why = "the program did not settle";
        } else {
            wired.program = Start(wiring.launch);
            wired.window = wired.program->WaitForWindow(Caption(), std::chrono::seconds(60), why);
            // Tried only with a window in hand: AwaitConnection clears `why` and would wipe out
            // the reason WaitForWindow gave.
            if (wired.window != 0)
                AwaitConnection(instrument, std::chrono::seconds(30), why);
        }
    }
    // The program started goes with `wired` as the exception leaves, but its files stay for
    // whoever reads the message.
    if (!why.empty()) {
        work_.keep = true;
        throw std::runtime_error(why + " (the stage's files are kept in " + work_.path.string() +
                                 ")");
    }
    return wired;
}

// Looks once and does not wait. Of several windows with this title the first listed is taken.
WindowId Stage::ShowingWindow(const std::string& caption) {
    for (const TopWindow& w : display_->TopWindows())
        if (w.viewable && w.name == caption)
            return w.id;
    return 0;
}

std::vector<std::string> Stage::OpenBoxes() {
    std::vector<std::string> boxes;
    for (const TopWindow& w : display_->TopWindows())
        if (w.viewable && w.dialog)
            boxes.push_back(w.name);
    return boxes;
}

std::string Stage::Logs() const {
    std::vector<fs::path> logs;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(work_.path, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".log")
            logs.push_back(entry.path());
    // Directory iteration has no set order, so the paths are sorted to make reports comparable.
    // The order is by text: run-10 comes before run-2.
    std::sort(logs.begin(), logs.end());
    std::string text;
    for (const fs::path& log : logs)
        text += "--- " + fs::relative(log, work_.path).string() + "\n" + ReadFile(log);
    return text;
}

// ---------------------------------------------------------------------------------------------
// PedalWriter

PedalWriter::PedalWriter(const fs::path& fifo)
    : fd_(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) {
    // Opening a FIFO for writing with O_NONBLOCK fails with ENXIO while nobody reads it. Without
    // the flag, open would block until a reader came.
    if (fd_ < 0)
        throw std::runtime_error("the pedalboard is not listening (errno " + std::to_string(errno) +
                                 ")");
}

PedalWriter::~PedalWriter() {
    if (fd_ >= 0)
        close(fd_);
}

PedalWriter::PedalWriter(PedalWriter&& other) noexcept : fd_(other.fd_) {
    // The descriptor now has one owner. The -1 keeps the moved-from object's destructor from
    // closing it.
    other.fd_ = -1;
}

void PedalWriter::Write(std::string_view script) {
    while (!script.empty()) {
        // Drops just what was taken: when 3 bytes of "01234" went in, "34" is left for the next
        // round.
        script.remove_prefix(WriteSome(script));
        if (!script.empty()) {
            pollfd room{fd_, POLLOUT, 0};
            // Sleeps until the FIFO has room, 100 ms at most, instead of spinning. Its result is
            // not needed, because the next WriteSome finds out whether there is room or the reader
            // has gone.
            poll(&room, 1, 100);
        }
    }
}

std::size_t PedalWriter::WriteSome(std::string_view script) {
    const ssize_t n = write(fd_, script.data(), script.size());
    if (n >= 0)
        return static_cast<std::size_t>(n);
    // A full FIFO or an interrupting signal means that nothing was taken, and the caller may try
    // again. Other errors end the writing, among them EPIPE, which is seen here only when SIGPIPE
    // does not end the process first.
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    throw std::runtime_error("the pedalboard stopped listening (errno " + std::to_string(errno) +
                             ")");
}

} // namespace quorvane::test
