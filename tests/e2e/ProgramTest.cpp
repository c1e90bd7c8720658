// The whole program as a musician runs it: the built executable in a directory of its own with
// its settings file and a preset on disk, a desktop with a tray (Xvfb and trayer), a four-button
// pedalboard (tests/support/VirtualPedalboard.cpp, preloaded), and a real JACK client as the
// instrument. The pedals are pressed, the bytes are checked where they arrive, the window is
// moved and closed, and the settings file is read back. Each case runs with a session bus of its
// own, as a desktop gives one, and with none, as over ssh or in a bare session, where libdbus
// forks to start one. It runs on jackd and again on PipeWire's JACK (tests/e2e/CMakeLists.txt).
#include "ChildProcess.h"
#include "JackReceiver.h"
#include "SessionBus.h"
#include "XServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace quorvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kCaption = "Quorvanev1.1a (live set)";
constexpr const char* kOutputPort = "Quorvane:Quorvane";

// Slots of different kinds and channels; button 4 (slot 3) is filled in but switched off.
constexpr const char* kPreset = "[Button0]\nActive=1\nChannel=0\nPar1=60\nPar2=100\nMessage=1\n"
                                "[Button1]\nActive=1\nChannel=9\nPar1=5\nPar2=77\nMessage=4\n"
                                "[Button2]\nActive=1\nChannel=2\nPar1=64\nPar2=127\nMessage=2\n"
                                "[Button3]\nActive=0\nChannel=0\nPar1=72\nPar2=90\nMessage=1\n"
                                "[Button4]\nActive=1\nChannel=15\nPar1=62\nPar2=0\nMessage=0\n"
                                "[Button5]\nActive=1\nChannel=0\nPar1=60\nPar2=50\nMessage=3\n"
                                "[Button7]\nActive=1\nChannel=0\nPar1=36\nPar2=127\nMessage=1\n";

// Pedal states, one per capture sample (bit 0 is pedal 1), and what each step must send.
struct Step {
    const char* what;
    const char* states;
    std::vector<Bytes> sends;
};

const std::vector<Step>& Steps() {
    static const std::vector<Step> steps = {
        {"pedal 1 alone: button 1, Note On", "1 0", {{0x90, 0x3C, 0x64}}},
        {"pedals 1 and 2 within one period: button 3", "3 0", {{0xB2, 0x40, 0x7F}}},
        {"pedal 2 joins a held pedal 1: nothing more", "1 3 0", {{0x90, 0x3C, 0x64}}},
        {"a chord's pedal let go and pressed again: nothing more",
         "3 1 3 2 0",
         {{0xB2, 0x40, 0x7F}}},
        {"button 2, Program Change: two bytes", "2 0", {{0xC9, 0x05}}},
        {"button 4, switched off: nothing", "4 0", {}},
        {"button 5, Note Off on channel 16", "5 0", {{0x8F, 0x3E, 0x00}}},
        {"button 6, Poly Pressure", "6 0", {{0xA0, 0x3C, 0x32}}},
        // Last, and sending: once it is in, every earlier state has been handled.
        {"pedal 4 alone: button 8", "8 0", {{0x90, 0x24, 0x7F}}},
    };
    return steps;
}

std::string Hex(const std::vector<Bytes>& messages) {
    std::ostringstream out;
    for (const Bytes& m : messages) {
        out << "[";
        for (std::size_t i = 0; i < m.size(); ++i)
            out << (i ? " " : "") << std::hex << std::uppercase << int{m[i]};
        out << "] ";
    }
    return out.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The keys of one section, by lower-case name, as a reader that ignores letter case sees them.
std::map<std::string, std::string> SectionKeys(const std::string& text,
                                               const std::string& section) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Appended: GCC 12 at -O3 warns a false -Wrestrict on "[" + ... + "]".
            inside = Lower(line) == std::string("[").append(Lower(section)).append("]");
        } else if (inside && line.find('=') != std::string::npos) {
            const auto eq = line.find('=');
            keys.emplace(Lower(line.substr(0, eq)), line.substr(eq + 1));
        }
    }
    return keys;
}

// The JACK client libraries a process has mapped, by real path.
std::set<std::string> JackLibraries(pid_t pid) {
    std::set<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        if (fs::path(path).filename().string().starts_with("libjack.so"))
            found.insert(path);
    }
    return found;
}

std::string Join(const std::set<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text.empty() ? "(none)" : text;
}

// Whether the desktop gives the program a session bus.
enum class Bus : std::uint8_t { None, Own };

std::string BusName(Bus bus) {
    return bus == Bus::Own ? "SessionBus" : "NoSessionBus";
}

void PrintTo(Bus bus, std::ostream* out) {
    *out << BusName(bus);
}

class ProgramOnDesktop : public ::testing::Test {
protected:
    explicit ProgramOnDesktop(Bus bus) : bus_(bus) {}

    void SetUp() override {
        // A write to the pedalboard of a program that died must fail the test, not kill it.
        std::signal(SIGPIPE, SIG_IGN);
        char name[] = "/tmp/quorvane-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        work_ = name;
        for (const char* dir : {"bin", "presets", "home", "runtime"})
            fs::create_directory(work_ / dir);
        fs::permissions(work_ / "runtime", fs::perms::owner_all);
    }

    void TearDown() override {
        if (HasFailure()) {
            for (const char* log : {"program.log", "pedals.log", "trayer.log", "xvfb.log"})
                if (fs::exists(work_ / log))
                    std::cerr << "--- " << log << "\n" << ReadFile(work_ / log);
        }
        program_.reset();
        tray_.reset();
        x_.reset();
        sessionBus_.reset();
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }

    // A desktop with a notification area, so the program's tray icon is accepted, and the case's
    // session bus.
    void StartDesktop() {
        if (bus_ == Bus::Own)
            sessionBus_ = std::make_unique<SessionBus>(work_.string());
        x_ = std::make_unique<XServer>(work_.string(), 1024, 768);
        tray_ = StartTrayHost(*x_, (work_ / "trayer.log").string());
        ASSERT_TRUE(x_->TrayOwned()) << "trayer did not take the system tray";
    }

    // eventDevice: the pedalboard has an event device (a FIFO standing in for it) that wakes
    // the program; without, the program samples it.
    void StartProgram(const std::vector<std::string>& arguments = {}, bool eventDevice = false) {
        const fs::path exe = work_ / "bin" / "quorvane";
        fs::copy_file(QUORVANE_PROGRAM, exe);
        ASSERT_EQ(mkfifo(Pedals().c_str(), 0600), 0) << "mkfifo: errno " << errno;
        ASSERT_TRUE(!eventDevice || mkfifo(EventNode().c_str(), 0600) == 0)
            << "mkfifo: errno " << errno;
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        // A sanitizer build's runtime would insist on coming before the preloaded pedalboard.
        // Full allocation stacks: the fast unwinder stops at the first library built without
        // frame pointers (libdbus), and the leak suppressions match by function name.
        if (!asan.empty())
            asan += ':';
        asan += "verify_asan_link_order=0:fast_unwind_on_malloc=0";
        std::vector<std::string> argv{exe.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        program_ = std::make_unique<ChildProcess>(
            argv,
            EnvironmentWith({
                {"DISPLAY", x_->Name()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"HOME", (work_ / "home").string()},
                {"XDG_CONFIG_HOME", (work_ / "home" / ".config").string()},
                {"XDG_RUNTIME_DIR", (work_ / "runtime").string()},
                {"LD_PRELOAD", QUORVANE_TEST_PEDALBOARD},
                {"QUORVANE_TEST_PEDALS", Pedals()},
                {"QUORVANE_TEST_PEDALS_LOG", (work_ / "pedals.log").string()},
                {"QUORVANE_TEST_EVENT_NODE", eventDevice ? EventNode() : ""},
                {"QUORVANE_TEST_COUNTS", Counts().string()},
                {"ASAN_OPTIONS", asan},
                // Nothing of a desktop the tests may run from: only the case's session bus, no
                // session manager, no X cookie of another display.
                // Qt's messages on stderr, where the silence checks see them, not in the
                // system's journal (Qt's choice when stderr is no terminal).
                {"QT_FORCE_STDERR_LOGGING", "1"},
                {"DBUS_SESSION_BUS_ADDRESS", sessionBus_ ? sessionBus_->Address() : ""},
                {"SESSION_MANAGER", ""},
                {"XAUTHORITY", ""},
            }),
            (work_ / "program.log").string());
    }

    // Waits for the main window; any box shown instead (a start-up message, an error) fails.
    WindowId WaitForMainWindow() {
        WindowId main = 0;
        std::optional<std::string> box;
        WaitUntil(60s, [&] {
            for (const TopWindow& w : x_->TopWindows()) {
                if (!w.viewable)
                    continue;
                if (w.dialog)
                    box = w.name;
                else if (w.name == kCaption)
                    main = w.id;
            }
            return main != 0 || box || !program_->Running();
        });
        EXPECT_FALSE(box) << "a box titled \"" << box.value_or("") << "\" appeared";
        EXPECT_TRUE(program_->Running()) << "the program ended during its start-up";
        EXPECT_TRUE(main != 0 || box) << "no window titled \"" << kCaption << "\" within 60 s";
        return main;
    }

    std::vector<std::string> OpenBoxes() {
        std::vector<std::string> boxes;
        for (const TopWindow& w : x_->TopWindows())
            if (w.viewable && w.dialog)
                boxes.push_back(w.name);
        return boxes;
    }

    std::string Pedals() const { return (work_ / "pedals").string(); }
    std::string EventNode() const { return (work_ / "event-node").string(); }
    fs::path Counts() const { return work_ / "counts.txt"; }
    // A count the pedalboard wrote when the program ended ("states", "reserved", "updates").
    long Count(const std::string& what) const {
        std::istringstream in(ReadFile(Counts()));
        std::string name;
        long value = -1;
        while (in >> name >> value)
            if (name == what)
                return value;
        return -1;
    }
    // Once the program has ended. Without a session bus, libdbus forks to start one (at SDL's
    // joystick start and at Qt's first use of the bus), never once a JACK client is asked for
    // (app/main.cpp says why); with one, nothing forks.
    void ExpectNoForkBesideJack() const {
        EXPECT_EQ(Count("forks_beside_jack"), 0)
            << "a library forked while the JACK join or libjack's threads ran";
        if (bus_ == Bus::Own)
            EXPECT_EQ(Count("forks"), 0);
        else
            EXPECT_GE(Count("forks"), 1) << "nothing forked: this case shows nothing";
    }

    fs::path Settings() const { return work_ / "bin" / "quorvane.ini"; }
    fs::path Preset() const { return work_ / "presets" / "live set.qv"; }

    const Bus bus_;
    fs::path work_;
    std::unique_ptr<SessionBus> sessionBus_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<ChildProcess> tray_;
    std::unique_ptr<ChildProcess> program_;
};

class ProgramInUse : public ProgramOnDesktop, public ::testing::WithParamInterface<Bus> {
protected:
    ProgramInUse() : ProgramOnDesktop(GetParam()) {}
};

// With an event device or without one, and the session bus.
class ProgramPlayed : public ProgramOnDesktop,
                      public ::testing::WithParamInterface<std::tuple<bool, Bus>> {
protected:
    ProgramPlayed() : ProgramOnDesktop(std::get<1>(GetParam())) {}
};

// Played as a pedalboard with an event device (the program woken by it) and as one without
// (the program sampling it).
TEST_P(ProgramPlayed, PedalsReachTheInstrumentAndTheSettingsSurviveTheQuit) {
    const bool eventDevice = std::get<0>(GetParam());
    // A run meant for another JACK (PipeWire's) must have loaded that library: one that fell back
    // to JACK's own would pass on whatever jackd answered.
    const char* jack = std::getenv("QUORVANE_TEST_JACK_IS");
    const std::string expectedJack = jack != nullptr ? jack : "";
    ASSERT_THAT(jack_get_version_string(), ::testing::HasSubstr(expectedJack));
    JackReceiver instrument("quorvane-e2e");
    // The device number is the instrument's place among the outputs the program will list.
    const int device = instrument.InputDeviceNumber();
    ASSERT_GE(device, 0);

    WriteFile(Preset(), kPreset);
    // midi_device in hex and an old version: the decimal and the new version afterwards show
    // they were written, not kept. joy_period is a hand-added key the program must keep.
    std::ostringstream ini;
    ini << "[Quorvane]\nversion=v1.0\nmidi_device=0x" << std::hex << device << std::dec
        << "\npreset_path=" << Preset().string() << "\nleft=100\ntop=150\njoy_period=20\n";
    WriteFile(Settings(), ini.str());

    ASSERT_NO_FATAL_FAILURE(StartDesktop());
    ASSERT_NO_FATAL_FAILURE(StartProgram({}, eventDevice));
    const WindowId main = WaitForMainWindow();
    ASSERT_NE(main, 0u);

    int left = 0, top = 0;
    ASSERT_TRUE(x_->Position(main, left, top));
    EXPECT_EQ(left, 100);
    EXPECT_EQ(top, 150);
    ASSERT_TRUE(WaitUntil(
        5s, [&] { return instrument.IsConnected(kOutputPort, instrument.InputPortName()); }))
        << kOutputPort << " is not connected to the instrument";
    // The program speaks to the instrument's server through the instrument's library.
    const std::set<std::string> ours = JackLibraries(getpid());
    EXPECT_EQ(Join(JackLibraries(program_->Pid())), Join(ours));
    EXPECT_EQ(ours.size(), 1u) << Join(ours);

    // Played once the program is done with its start-up: one still busy with it (a sanitizer
    // build's first paint takes some 100 ms) reads a quick run of states as one, as a stalled
    // program would read a musician's pedals, and the steps below are about each on its own.
    ASSERT_TRUE(WaitUntilSettled(program_->Pid(), 300ms, 30s)) << "the program did not settle";
    // Sampled, the pedalboard gives one state per sample; with an event device it plays them
    // in time, longer apart than the 20 ms window. Either way the whole script can go at once.
    std::string script;
    std::vector<Bytes> expected;
    for (const Step& step : Steps()) {
        script += step.states;
        script += ' ';
        expected.insert(expected.end(), step.sends.begin(), step.sends.end());
    }
    const int fifo = open(Pedals().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0) << "the pedalboard is not listening (errno " << errno << ")";
    ASSERT_EQ(write(fifo, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fifo);

    EXPECT_TRUE(instrument.WaitFor(expected.size(), 20s))
        << "got " << Hex(instrument.Bytes()) << "\nexpected " << Hex(expected);
    // Time for anything that should not come.
    std::this_thread::sleep_for(300ms);
    std::ostringstream steps;
    for (const Step& step : Steps())
        steps << "  " << step.states << ": " << step.what << " -> " << Hex(step.sends) << "\n";
    EXPECT_EQ(Hex(instrument.Bytes()), Hex(expected)) << "steps:\n" << steps.str();

    EXPECT_THAT(OpenBoxes(), ::testing::IsEmpty());
    // Moved as a window manager would on the user's drag; then closed with the close button.
    x_->Move(main, 140, 180);
    ASSERT_TRUE(x_->Position(main, left, top));
    ASSERT_EQ(left, 140);
    x_->Close(main);
    const std::optional<int> status = program_->Wait(30s);
    ASSERT_TRUE(status.has_value()) << "the program did not end within 30 s of its close";
    EXPECT_EQ(DescribeStatus(*status), "exit code 0");
    EXPECT_FALSE(instrument.IsConnected(kOutputPort, instrument.InputPortName()));

    const auto keys = SectionKeys(ReadFile(Settings()), "Quorvane");
    const std::map<std::string, std::string> want = {{"version", "v1.1a"},
                                                     {"midi_device", std::to_string(device)},
                                                     {"preset_path", Preset().string()},
                                                     {"left", "140"},
                                                     {"top", "180"},
                                                     {"joy_period", "20"}};
    EXPECT_EQ(keys, want) << "the settings file holds:\n" << ReadFile(Settings());
    EXPECT_EQ(ReadFile(Preset()), kPreset) << "the preset must never be saved at quit";
    // A normal run tells the user nothing on the terminal either.
    EXPECT_EQ(ReadFile(work_ / "program.log"), "") << "the program wrote to stdout or stderr";

    // Woken by the device, the program reads the buttons only when they change (and once when
    // a window ends); sampled, at least once per state, and fifty times a second.
    long states = 0;
    for (const Step& step : Steps())
        for (const char* c = step.states; *c != 0; ++c)
            states += std::isxdigit(static_cast<unsigned char>(*c)) != 0 ? 1 : 0;
    EXPECT_EQ(Count("states"), states);
    EXPECT_GE(Count("updates"), states);
    EXPECT_TRUE(!eventDevice || Count("updates") <= 2 * states + 5)
        << Count("updates") << " readings of the buttons for " << states << " states";
    ExpectNoForkBesideJack();
}

INSTANTIATE_TEST_SUITE_P(Pedalboard, ProgramPlayed,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(Bus::None, Bus::Own)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "WithEventDevice"
                                                                        : "Sampled") +
                                    BusName(std::get<1>(info.param));
                         });

// Started at login: the window stays hidden in the tray, the pedals play all the same, and the
// end of the session ends the program through its usual shut-down.
TEST_P(ProgramInUse, MinimizedStartWaitsInTheTrayAndStillPlays) {
    JackReceiver instrument("quorvane-e2e");
    const int device = instrument.InputDeviceNumber();
    ASSERT_GE(device, 0);
    WriteFile(Preset(), kPreset);
    WriteFile(Settings(), "[Quorvane]\nmidi_device=" + std::to_string(device) +
                              "\npreset_path=" + Preset().string() + "\n");

    ASSERT_NO_FATAL_FAILURE(StartDesktop());
    ASSERT_NO_FATAL_FAILURE(StartProgram({"--minimized"}));
    ASSERT_TRUE(WaitUntil(
        30s, [&] { return instrument.IsConnected(kOutputPort, instrument.InputPortName()); }))
        << kOutputPort << " is not connected to the instrument";

    // Button 1 once the start-up is through: its message shows the event loop runs.
    const int fifo = open(Pedals().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0) << "the pedalboard is not listening (errno " << errno << ")";
    ASSERT_EQ(write(fifo, "1 0 ", 4), 4);
    close(fifo);
    ASSERT_TRUE(instrument.WaitFor(1, 20s));
    EXPECT_EQ(Hex(instrument.Bytes()), Hex({{0x90, 0x3C, 0x64}}));
    std::this_thread::sleep_for(300ms);
    for (const TopWindow& w : x_->TopWindows())
        EXPECT_FALSE(w.viewable && (w.name == kCaption || w.dialog)) << w.name << " is showing";

    program_->Signal(SIGTERM);
    const std::optional<int> status = program_->Wait(30s);
    ASSERT_TRUE(status.has_value()) << "the program did not end within 30 s of SIGTERM";
    EXPECT_EQ(DescribeStatus(*status), "exit code 0");
    EXPECT_EQ(SectionKeys(ReadFile(Settings()), "Quorvane")["midi_device"], std::to_string(device));
    EXPECT_EQ(ReadFile(work_ / "program.log"), "") << "the program wrote to stdout or stderr";
    ExpectNoForkBesideJack();
}

// --verbose tells why the device did not open, on stderr: the box says only that it failed.
TEST_P(ProgramInUse, VerboseTellsWhyTheDeviceFailedToOpen) {
    JackReceiver instrument("quorvane-e2e");
    WriteFile(Preset(), kPreset);
    WriteFile(Settings(), "[Quorvane]\nmidi_device=7\npreset_path=" + Preset().string() + "\n");
    ASSERT_NO_FATAL_FAILURE(StartDesktop());
    ASSERT_NO_FATAL_FAILURE(StartProgram({"--verbose"}));
    std::optional<TopWindow> box;
    ASSERT_TRUE(WaitUntil(60s, [&] {
        for (const TopWindow& w : x_->TopWindows())
            if (w.viewable && w.dialog)
                box = w;
        return box.has_value() || !program_->Running();
    })) << "no box about the device";
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->name, kCaption);
    // Asked again while it stays: a box just mapped may not take the request yet.
    const auto boxShows = [&] {
        for (const TopWindow& w : x_->TopWindows())
            if (w.id == box->id && w.viewable)
                return true;
        return false;
    };
    for (int ask = 0; ask < 20 && boxShows(); ++ask) {
        x_->Close(box->id);
        WaitUntil(500ms, [&] { return !boxShows(); });
    }
    ASSERT_FALSE(boxShows()) << "the box did not close";
    const WindowId main = WaitForMainWindow();
    ASSERT_NE(main, 0u);
    x_->Close(main);
    const std::optional<int> status = program_->Wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(DescribeStatus(*status), "exit code 0");
    EXPECT_THAT(ReadFile(work_ / "program.log"),
                ::testing::HasSubstr("quorvane.midi: MIDI device 7 is not there"));
    ExpectNoForkBesideJack();
}

INSTANTIATE_TEST_SUITE_P(Desktop, ProgramInUse, ::testing::Values(Bus::None, Bus::Own),
                         [](const auto& info) { return BusName(info.param); });

} // namespace
} // namespace quorvane::test
