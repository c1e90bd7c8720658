// The program's command line, run as a user runs it: without a display, from a directory of its
// own, so that a settings file written by mistake would show.
#include "ChildProcess.h"
#include "JackReceiver.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

struct Outcome {
    int exitCode = -1;
    std::string output; // stdout and stderr
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quorvane-cli-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        work_ = name;
        fs::create_directory(work_ / "bin");
        fs::create_directory(work_ / "home");
        fs::copy_file(QUORVANE_PROGRAM, Program());
        // The window's run is a library the program loads from beside itself.
        const fs::path window = fs::path(QUORVANE_PROGRAM).parent_path() / "libquorvane_window.so";
        fs::copy_file(window, WindowLibrary());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }

    fs::path Program() const { return work_ / "bin" / "quorvane"; }

    // Runs the program with these arguments and no display at all.
    Outcome Start(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& extraEnvironment = {}) {
        std::vector<std::string> argv{Program().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::map<std::string, std::string> env{
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"QT_QPA_PLATFORM", ""},
            {"XDG_SESSION_TYPE", ""},
            {"HOME", (work_ / "home").string()},
            {"XDG_CONFIG_HOME", (work_ / "home" / ".config").string()},
        };
        for (const auto& [name, value] : extraEnvironment)
            env[name] = value;
        const fs::path log = work_ / ("run" + std::to_string(++runs_) + ".log");
        ChildProcess child(argv, EnvironmentWith(env), log.string());
        const std::optional<int> status = child.Wait(30s);
        Outcome run;
        if (status && WIFEXITED(*status))
            run.exitCode = WEXITSTATUS(*status);
        std::ifstream in(log);
        std::ostringstream text;
        text << in.rdbuf();
        run.output = text.str();
        return run;
    }

    fs::path Settings() const { return work_ / "bin" / "quorvane.ini"; }
    fs::path WindowLibrary() const { return work_ / "bin" / "libquorvane_window.so"; }

    // Nothing beside the program: no settings, no preset, in either place they could go; a
    // settings file the test put there is as the test wrote it.
    void ExpectNothingWritten(const std::string& settings = "") {
        std::vector<std::string> found;
        for (const fs::path& dir : {work_ / "bin", work_ / "home"})
            for (const auto& entry : fs::recursive_directory_iterator(dir))
                if (entry.path() != Program() && entry.path() != WindowLibrary() &&
                    (settings.empty() || entry.path() != Settings()))
                    found.push_back(entry.path().string());
        EXPECT_THAT(found, ::testing::IsEmpty());
        if (!settings.empty()) {
            std::ifstream in(Settings());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), settings);
        }
    }

    fs::path work_;
    int runs_ = 0;
};

TEST_F(CommandLine, HelpNamesEveryOptionAndNeedsNoDisplay) {
    for (const char* help : {"-h", "--help"}) {
        const Outcome run = Start({help});
        EXPECT_EQ(run.exitCode, 0) << help << ":\n" << run.output;
        for (const char* option :
             {"-h, --help", "-v, --version", "--list-devices", "--midi-system <system>",
              "--minimized", "--verbose", "--device <name>", "--headless", "--preset <file>"})
            EXPECT_THAT(run.output, HasSubstr(option)) << help;
        EXPECT_THAT(run.output, HasSubstr("Usage: " + Program().string()));
    }
    ExpectNothingWritten();
}

// Qt's own flag options pass through and take nothing of the program's.
TEST_F(CommandLine, VersionIsTheProgramsNameAndVersion) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-v"}, {"--version"}, {"-reverse", "--version"}, {"-widgetcount", "-v"}}) {
        SCOPED_TRACE(arguments.front());
        const Outcome run = Start(arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "Quorvane v1.1a\n");
    }
    ExpectNothingWritten();
}

// Started where there is no display (over ssh, outside any desktop): one line says what is
// missing, and the program ends with 1 before it opens or writes anything. Qt's own window
// options with their values (as Qt's documentation lists them) change nothing of that: each
// takes its value, which is no word of the program's.
TEST_F(CommandLine, WithoutADisplayOneLineSaysSo) {
    std::vector<std::vector<std::string>> cases{{}, {"--minimized"}, {"--verbose"}};
    for (const char* valued : {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                               "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-session",
                               "-display", "-geometry", "-style", "-stylesheet", "-qmljsdebugger"})
        cases.push_back({valued, "x"});
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.empty() ? "" : arguments.front());
        const Outcome run = Start(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(run.output, "Quorvane needs a desktop session: none of DISPLAY, WAYLAND_DISPLAY "
                              "and QT_QPA_PLATFORM is set, and XDG_SESSION_TYPE is not wayland. "
                              "Start it with --headless to play without a window.\n");
    }
    ExpectNothingWritten();
}

// A display that is named but cannot be opened ends the start just as plainly, in place of Qt's
// abort: no display server there, a Wayland socket that is not there, a platform plugin that is
// not installed.
TEST_F(CommandLine, ADisplayThatCannotBeOpenedIsOneLineToo) {
    const struct {
        std::map<std::string, std::string> environment;
        const char* given;
    } cases[] = {
        {{{"DISPLAY", ":77"}}, "DISPLAY=:77"},
        {{{"WAYLAND_DISPLAY", "no-such-wayland"}}, "WAYLAND_DISPLAY=no-such-wayland"},
        {{{"QT_QPA_PLATFORM", "no-such-platform"}}, "QT_QPA_PLATFORM=no-such-platform"},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":77"}}, "QT_QPA_PLATFORM=xcb, DISPLAY=:77"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const Outcome run = Start({}, c.environment);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(run.output, "Quorvane cannot open its window: Qt could not open the display "
                              "that " +
                                  std::string(c.given) +
                                  " names. Start it with --headless to play without a window.\n");
    }
    ExpectNothingWritten();
}

// The error alone, on stderr: nothing listed, nothing opened. A word that is no option (a
// preset's name) would otherwise seem to have been taken.
TEST_F(CommandLine, UnknownOptionOrMidiSystemIsAUsageErrorAndOpensNothing) {
    const std::string usage = "Usage: " + Program().string() + " [options]\n";
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"live.qv"}, "Quorvane: Unexpected argument 'live.qv'.\n" + usage},
        {{"--list-devices", "live.qv", "more"},
         "Quorvane: Unexpected argument 'live.qv'.\n" + usage},
        {{"--", "--minimized"}, "Quorvane: Unexpected argument '--minimized'.\n" + usage},
        {{"--bogus"}, "Quorvane: Unknown option 'bogus'.\n"},
        {{"--midi-system", "pulse"},
         "Quorvane: Unknown MIDI system 'pulse': auto, alsa or jack.\n"},
        {{"--list-devices", "--midi-system=jack2"},
         "Quorvane: Unknown MIDI system 'jack2': auto, alsa or jack.\n"},
        {{"--midi-system="}, "Quorvane: Unknown MIDI system '': auto, alsa or jack.\n"},
        {{"--list-devices", "--midi-system"}, "Quorvane: Missing value after '--midi-system'.\n"},
        {{"--preset", "no such.qv"}, "Quorvane: No preset file 'no such.qv'.\n"},
        {{"--headless", "--preset", "/"}, "Quorvane: No preset file '/'.\n"},
        {{"--headless", "--preset"}, "Quorvane: Missing value after '--preset'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const Outcome run = Start(c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, c.error);
    }
    ExpectNothingWritten();
}

// The numbers are those the settings take: the virtual port is -1, each output its place in
// JACK's list; the pedalboard the program would use is joystick 0.
TEST_F(CommandLine, ListDevicesGivesTheSettingsNumbersAndThePedalboard) {
    JackReceiver instrument("quorvane-cli");
    const int device = instrument.InputDeviceNumber();
    ASSERT_GE(device, 0);

    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // A sanitizer build's runtime would insist on coming before the preloaded pedalboard.
    if (!asan.empty())
        asan += ':';
    // Full allocation stacks, as on the stage: libdbus, which forks below, has no frame pointers,
    // and the leak suppressions match by function name.
    asan += "verify_asan_link_order=0:fast_unwind_on_malloc=0";
    // A desktop's display without a session bus: libdbus forks at SDL's joystick start to start
    // a bus (it needs only DISPLAY set for that; the listing opens no window), and that must come
    // before the JACK client and its threads (app/main.cpp says why).
    const fs::path runtime = work_ / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path counts = work_ / "counts.txt";
    const Outcome run = Start({"--list-devices"}, {{"LD_PRELOAD", QUORVANE_TEST_PEDALBOARD},
                                                   {"ASAN_OPTIONS", asan},
                                                   {"QUORVANE_TEST_COUNTS", counts.string()},
                                                   {"DISPLAY", ":99"},
                                                   {"DBUS_SESSION_BUS_ADDRESS", ""},
                                                   {"XDG_RUNTIME_DIR", runtime.string()}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, long> count;
    std::ifstream countsFile(counts);
    std::string name;
    long value = 0;
    while (countsFile >> name >> value)
        count[name] = value;
    EXPECT_GE(count["forks"], 1) << "nothing forked: this case shows nothing";
    EXPECT_EQ(count["forks_beside_jack"], 0)
        << "a library forked while the JACK client's threads ran";
    EXPECT_THAT(run.output, ::testing::StartsWith("MIDI system: JACK (a JACK server answered)\n"
                                                  "MIDI output devices"));
    EXPECT_THAT(run.output, HasSubstr("\n  -1  Quorvane"));
    char line[256];
    std::snprintf(line, sizeof line, "\n  %2d  %s\n", device, instrument.InputPortName().c_str());
    EXPECT_THAT(run.output, HasSubstr(line));
    EXPECT_THAT(run.output, ::testing::ContainsRegex("\n   0  [^\n]* \\(4 buttons\\)  <- used as "
                                                     "the pedalboard\n"));
    ExpectNothingWritten();
}

// The system in use and why, as the command line, the settings and the server make it; the
// settings' path stands for FILE. A forced ALSA never joins the JACK server that is there (this
// machine has no sequencer, so it lists nothing), and JACK is taken only while a server answers.
TEST_F(CommandLine, ListDevicesTellsTheMidiSystemAndWhy) {
    JackReceiver instrument("quorvane-cli");
    const std::map<std::string, std::string> noServer{{"JACK_DEFAULT_SERVER", "quorvane-none"},
                                                      {"PIPEWIRE_REMOTE", "quorvane-none"}};
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string settings; // empty: no file
        bool server;
        std::string system;
    } cases[] = {
        {"auto, a server", {}, "", true, "JACK (a JACK server answered)"},
        {"auto, no server",
         {},
         "",
         false,
         "JACK (no JACK server answered, and the ALSA sequencer cannot be opened)"},
        {"the file's auto, a server",
         {},
         "[Quorvane]\nmidi_system=auto\n",
         true,
         "JACK (a JACK server answered)"},
        {"forced alsa, a server",
         {"--midi-system", "alsa"},
         "",
         true,
         "ALSA sequencer (--midi-system alsa; it cannot be opened)"},
        {"the file's alsa, a server",
         {},
         "[Quorvane]\nMIDI_System=ALSA\n",
         true,
         "ALSA sequencer (midi_system=alsa in FILE; it cannot be opened)"},
        {"forced jack, no server",
         {"--midi-system=JACK"},
         "",
         false,
         "JACK (--midi-system jack; no JACK server answered)"},
        {"forced jack over the file's alsa",
         {"--midi-system", "jack"},
         "[Quorvane]\nmidi_system=alsa\n",
         true,
         "JACK (--midi-system jack)"},
        {"auto over the file's alsa",
         {"--midi-system", "auto"},
         "[Quorvane]\nmidi_system=alsa\n",
         true,
         "JACK (--midi-system auto: a JACK server answered)"},
        {"the file's unknown value",
         {},
         "[Quorvane]\nmidi_system=pulse\n",
         true,
         "JACK (midi_system=pulse in FILE names no system, so auto: a JACK server answered)"},
    };
    std::size_t joinsBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(Settings(), ignored);
        if (!c.settings.empty())
            std::ofstream(Settings()) << c.settings;
        std::vector<std::string> arguments{"--list-devices"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome run =
            Start(arguments, c.server ? std::map<std::string, std::string>{} : noServer);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::string system = c.system;
        if (const auto at = system.find("FILE"); at != std::string::npos)
            system.replace(at, 4, Settings().string());
        EXPECT_THAT(run.output, ::testing::StartsWith("MIDI system: " + system + "\n"))
            << run.output;
        const bool jackUsed = c.server && c.system.starts_with("JACK");
        EXPECT_EQ(run.output.find(instrument.InputPortName()) != std::string::npos, jackUsed)
            << run.output;
        // A port of its own is offered only on a system that answers.
        EXPECT_EQ(run.output.find("  -1  Quorvane") != std::string::npos, jackUsed) << run.output;
        // The server tells the receiver of a join in its own time: a join that should not have
        // been, and came late, shows in a later case's count.
        const auto joins = [&] {
            std::size_t count = 0;
            for (const std::string& name : instrument.ClientsJoined())
                count += name.starts_with("Quorvane");
            return count;
        };
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (jackUsed && joins() == joinsBefore && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        const std::size_t joined = joins();
        EXPECT_EQ(joined - joinsBefore, jackUsed ? 1u : 0u);
        joinsBefore = joined;
        ExpectNothingWritten(c.settings);
    }
}

// The listing names the graph's period and what the JACK output asked of it: on PipeWire what
// jack_latency says (a value it does not allow reads as the default, and --verbose says so) unless
// the user states a need of their own; on jackd nothing, whatever the setting, and the server
// keeps its period. Whether the graph took the need by the listing's end is the server's
// business, so only the need is checked.
TEST_F(CommandLine, ListDevicesNamesThePeriodAndWhatWasAsked) {
    const char* server = std::getenv("QUORVANE_TEST_JACK_IS");
    const bool pipeWire = server && std::string(server) == "PipeWire";
    const std::string onJackd =
        "nothing asked (on jackd the period is the server's, the same for every client)";
    const struct {
        std::string settings;
        std::map<std::string, std::string> environment;
        std::string asked; // on PipeWire
    } cases[] = {
        {"", {}, "(the default on PipeWire)"},
        {"[Quorvane]\njack_latency=128\n", {}, "(jack_latency=128)"},
        {"[Quorvane]\njack_latency=0\n", {}, "nothing asked (jack_latency=0)"},
        {"[Quorvane]\njack_latency=300\n", {}, "(the default on PipeWire)"},
        {"[Quorvane]\njack_latency=128\n",
         {{"PIPEWIRE_LATENCY", "512/48000"}},
         "nothing asked (the user's own PIPEWIRE_LATENCY=512/48000 is in force)"},
    };
    std::optional<JackReceiver> instrument;
    if (!pipeWire)
        instrument.emplace("quorvane-cli");
    const std::uint32_t period = instrument ? instrument->PeriodFrames() : 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings + c.asked);
        std::error_code ignored;
        fs::remove(Settings(), ignored);
        if (!c.settings.empty())
            std::ofstream(Settings()) << c.settings;
        const Outcome run = Start({"--verbose", "--list-devices"}, c.environment);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_THAT(run.output, ::testing::ContainsRegex("\nJACK period: [0-9]+ frames \\([0-9.]+ "
                                                         "ms at [0-9]+ Hz\\)[^\n]*\nJoysticks"))
            << run.output;
        if (pipeWire) {
            EXPECT_THAT(run.output, HasSubstr(c.asked)) << run.output;
        } else {
            EXPECT_THAT(run.output,
                        HasSubstr("JACK period: " + std::to_string(period) + " frames"));
            EXPECT_THAT(run.output, HasSubstr(onJackd)) << run.output;
            EXPECT_EQ(instrument->PeriodFrames(), period);
        }
        EXPECT_EQ(run.output.find("jack_latency=300 in " + Settings().string() +
                                  " is neither 0 nor a power of two") != std::string::npos,
                  c.settings.find("300") != std::string::npos)
            << run.output;
        ExpectNothingWritten(c.settings);
    }
}

} // namespace
} // namespace quorvane::test
