// The whole program as a musician runs it: the built executable in a directory of its own with
// its settings file and a preset on disk, a desktop with a tray (Xvfb and trayer), a four-button
// pedalboard (tests/support/VirtualPedalboard.cpp, preloaded), and a real JACK client as the
// instrument. The pedals are pressed, the bytes are checked where they arrive, the window is
// moved and closed, and the settings file is read back. Each case runs with a session bus of its
// own, as a desktop gives one, and with none, as over ssh or in a bare session, where libdbus
// forks to start one. It runs on jackd and again on PipeWire's JACK (tests/e2e/CMakeLists.txt).
#include "JackReceiver.h"
#include "SessionBus.h"
#include "Stage.h"
#include "core/MessageKind.h"
#include "storage/IniFile.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdlib>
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

const std::string kOutputPort = ProgramPortName();

// Slots of different kinds and channels; button 4 (slot 3) is filled in but switched off.
AssignmentMap LiveSet() {
    const auto slot = [](std::uint8_t channel, MessageKind kind, std::uint8_t data1,
                         std::uint8_t data2, std::uint8_t active = 1) {
        return Assignment{channel, KindByte(kind), data1, data2, active};
    };
    AssignmentMap map;
    map.Set(0, slot(0, MessageKind::NoteOn, 60, 100));
    map.Set(1, slot(9, MessageKind::Program, 5, 77));
    map.Set(2, slot(2, MessageKind::Controller, 64, 127));
    map.Set(3, slot(0, MessageKind::NoteOn, 72, 90, 0));
    map.Set(4, slot(15, MessageKind::NoteOff, 62, 0));
    map.Set(5, slot(0, MessageKind::PolyPressure, 60, 50));
    map.Set(7, slot(0, MessageKind::NoteOn, 36, 127));
    return map;
}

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
        try {
            stage_.emplace("e2e", BuiltProgram{QUORVANE_PROGRAM, QUORVANE_TEST_PEDALBOARD});
            if (bus_ == Bus::Own)
                sessionBus_.emplace(stage_->Work().string());
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        fs::create_directory(stage_->Work() / "presets");
    }

    void TearDown() override {
        program_.reset();
        if (HasFailure() && stage_)
            std::cerr << stage_->Logs();
    }

    // Once the program has ended. Without a session bus, libdbus forks to start one (at SDL's
    // joystick start and at Qt's first use of the bus), never once a JACK client is asked for
    // (app/main.cpp says why); with one, nothing forks.
    void ExpectNoForkBesideJack() const {
        EXPECT_EQ(program_->Count("forks_beside_jack"), 0)
            << "a library forked while the JACK join or libjack's threads ran";
        if (bus_ == Bus::Own)
            EXPECT_EQ(program_->Count("forks"), 0);
        else
            EXPECT_GE(program_->Count("forks"), 1) << "nothing forked: this case shows nothing";
    }

    // The settings file beside the program: the instrument as MIDI device, the live set.
    void WriteSettings(int device) {
        quorvane::Settings settings;
        settings.midiDevice = static_cast<std::int16_t>(device);
        settings.presetPath = Preset().string();
        stage_->WriteSettings(settings);
    }

    // eventDevice: the pedalboard has an event device (a FIFO standing in for it) that wakes
    // the program; without, the program samples it.
    void StartProgram(const std::vector<std::string>& arguments = {}, bool eventDevice = false) {
        Launch launch;
        launch.arguments = arguments;
        launch.pedalboard.eventDevice = eventDevice;
        if (sessionBus_)
            launch.environment["DBUS_SESSION_BUS_ADDRESS"] = sessionBus_->Address();
        program_ = stage_->Start(launch);
    }

    // Waits for the main window; any box shown instead (a start-up message, an error) fails.
    WindowId WaitForMainWindow() {
        std::string why;
        const WindowId main = program_->WaitForWindow(Caption(), 60s, why);
        EXPECT_NE(main, 0u) << why;
        return main;
    }

    // Hands the pedalboard a script; the program has opened its end by now.
    void Play(const std::string& script) {
        try {
            PedalWriter(program_->PedalsFifo()).Write(script);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }

    std::string Caption() const { return stage_->Caption(Preset()); }
    fs::path SettingsFile() const { return stage_->SettingsFile(); }
    fs::path Preset() const { return stage_->Work() / "presets" / "live set.qv"; }

    const Bus bus_;
    std::optional<Stage> stage_;
    // After the stage, which holds the directory of its socket.
    std::optional<SessionBus> sessionBus_;
    std::unique_ptr<ProgramRun> program_;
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

    stage_->WritePreset(LiveSet(), Preset());
    const std::string presetText = ReadFile(Preset());
    // midi_device in hex and an old version: the decimal and the new version afterwards show
    // they were written, not kept. joy_period is a hand-added key the program must keep.
    quorvane::Settings settings;
    settings.presetPath = Preset().string();
    settings.left = 100;
    settings.top = 150;
    settings.pollingPeriodMs = 20;
    stage_->WriteSettings(settings);
    // The file calls outlive the file, which keeps a reference to them.
    const FileOps files = SystemFileOps();
    IniFile ini(SettingsFile().string(), files);
    std::ostringstream hex;
    hex << "0x" << std::hex << device;
    ini.WriteString("Quorvane", "version", "v1.0");
    ini.WriteString("Quorvane", "midi_device", hex.str());
    ini.UpdateFile();

    ASSERT_NO_FATAL_FAILURE(StartProgram({}, eventDevice));
    const WindowId main = WaitForMainWindow();
    ASSERT_NE(main, 0u);

    int left = 0, top = 0;
    XServer& x = stage_->Display();
    ASSERT_TRUE(x.Position(main, left, top));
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
    ASSERT_NO_FATAL_FAILURE(Play(script));

    EXPECT_TRUE(instrument.WaitFor(expected.size(), 20s))
        << "got " << Hex(instrument.Bytes()) << "\nexpected " << Hex(expected);
    // Time for anything that should not come.
    std::this_thread::sleep_for(300ms);
    std::ostringstream steps;
    for (const Step& step : Steps())
        steps << "  " << step.states << ": " << step.what << " -> " << Hex(step.sends) << "\n";
    EXPECT_EQ(Hex(instrument.Bytes()), Hex(expected)) << "steps:\n" << steps.str();

    EXPECT_THAT(stage_->OpenBoxes(), ::testing::IsEmpty());
    // Moved as a window manager would on the user's drag; then closed with the close button.
    x.Move(main, 140, 180);
    ASSERT_TRUE(x.Position(main, left, top));
    ASSERT_EQ(left, 140);
    EXPECT_EQ(program_->Quit(main, 30s), "");
    EXPECT_FALSE(instrument.IsConnected(kOutputPort, instrument.InputPortName()));

    const auto keys = SectionKeys(ReadFile(SettingsFile()), "Quorvane");
    const std::map<std::string, std::string> want = {{"version", "v1.1a"},
                                                     {"midi_device", std::to_string(device)},
                                                     {"preset_path", Preset().string()},
                                                     {"left", "140"},
                                                     {"top", "180"},
                                                     {"joy_period", "20"}};
    EXPECT_EQ(keys, want) << "the settings file holds:\n" << ReadFile(SettingsFile());
    EXPECT_EQ(ReadFile(Preset()), presetText) << "the preset must never be saved at quit";
    // A normal run tells the user nothing on the terminal either.
    EXPECT_EQ(program_->Output(), "") << "the program wrote to stdout or stderr";

    // Woken by the device, the program reads the buttons once at the detection and once at the
    // capture's start, then once per report the device gives (one for each state): never more,
    // however the pedalboard's writes of a report's records fall, since a report is read once
    // its end has come, and a window's or a settle's end reads them only where a report came in
    // meanwhile. Fewer where the program came late enough to take two reports in one reading.
    // Sampled, at least once per state, and fifty times a second.
    long states = 0;
    for (const Step& step : Steps())
        for (const char* c = step.states; *c != 0; ++c)
            states += std::isxdigit(static_cast<unsigned char>(*c)) != 0 ? 1 : 0;
    EXPECT_EQ(program_->Count("states"), states);
    if (eventDevice)
        EXPECT_LE(program_->Count("updates"), 2 + states)
            << "readings of the buttons for " << states << " states";
    else
        EXPECT_GE(program_->Count("updates"), states);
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

// A switch that bounces at its press and at its release, woken by the event device at the
// default window: one message. Pedal 4 alone, well after, closes the run.
TEST_P(ProgramInUse, ABouncingPressSendsOneMessage) {
    JackReceiver instrument("quorvane-e2e");
    const int device = instrument.InputDeviceNumber();
    ASSERT_GE(device, 0);
    stage_->WritePreset(LiveSet(), Preset());
    WriteSettings(device);
    ASSERT_NO_FATAL_FAILURE(StartProgram({}, /*eventDevice=*/true));
    ASSERT_NE(WaitForMainWindow(), 0u);
    ASSERT_TRUE(WaitUntil(
        5s, [&] { return instrument.IsConnected(kOutputPort, instrument.InputPortName()); }))
        << kOutputPort << " is not connected to the instrument";
    ASSERT_TRUE(WaitUntilSettled(program_->Pid(), 300ms, 30s)) << "the program did not settle";

    ASSERT_NO_FATAL_FAILURE(Play("1 +0.3 0 +0.3 1 +0.4 0 +0.3 1 "     // the press, bouncing
                                 "+60 0 +0.4 1 +0.4 0 +0.6 1 +0.5 0 " // the release, bouncing
                                 "+100 8 +60 0 "));
    EXPECT_TRUE(instrument.WaitFor(2, 20s)) << "got " << Hex(instrument.Bytes());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Hex(instrument.Bytes()), Hex({{0x90, 0x3C, 0x64}, {0x90, 0x24, 0x7F}}));

    // The session's end.
    EXPECT_EQ(program_->Quit(0, 30s), "");
    EXPECT_EQ(program_->Output(), "") << "the program wrote to stdout or stderr";
    ExpectNoForkBesideJack();
}

// A sustain pedal: Controller 64 at 127 with release value 0, on a switch that bounces at both
// edges, woken by the event device. The press sends 127, the settled release 0, and nothing else
// reaches the instrument.
TEST_P(ProgramInUse, ASustainPedalSendsItsReleaseOnceWhenLetGo) {
    JackReceiver instrument("quorvane-e2e");
    const int device = instrument.InputDeviceNumber();
    ASSERT_GE(device, 0);
    AssignmentMap sustain;
    sustain.Set(0, Assignment{.channel = 0,
                              .kind = KindByte(MessageKind::Controller),
                              .data1 = 64,
                              .data2 = 127,
                              .active = 1,
                              .release = 0});
    stage_->WritePreset(sustain, Preset());
    ASSERT_NE(ReadFile(Preset()).find("Message=2\nRelease=0\n"), std::string::npos);
    WriteSettings(device);
    ASSERT_NO_FATAL_FAILURE(StartProgram({}, /*eventDevice=*/true));
    ASSERT_NE(WaitForMainWindow(), 0u);
    ASSERT_TRUE(WaitUntil(
        5s, [&] { return instrument.IsConnected(kOutputPort, instrument.InputPortName()); }))
        << kOutputPort << " is not connected to the instrument";
    ASSERT_TRUE(WaitUntilSettled(program_->Pid(), 300ms, 30s)) << "the program did not settle";

    ASSERT_NO_FATAL_FAILURE(Play("1 +0.3 0 +0.3 1 +0.4 0 +0.3 1 "      // the press, bouncing
                                 "+300 0 +0.4 1 +0.4 0 +0.6 1 +0.5 0 " // the release, bouncing
                                 ));
    EXPECT_TRUE(instrument.WaitFor(2, 20s)) << "got " << Hex(instrument.Bytes());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Hex(instrument.Bytes()), Hex({{0xB0, 0x40, 0x7F}, {0xB0, 0x40, 0x00}}));

    EXPECT_EQ(program_->Quit(0, 30s), "");
    EXPECT_EQ(program_->Output(), "") << "the program wrote to stdout or stderr";
    ExpectNoForkBesideJack();
}

// Started at login: the window stays hidden in the tray, the pedals play all the same, and the
// end of the session ends the program through its usual shut-down.
TEST_P(ProgramInUse, MinimizedStartWaitsInTheTrayAndStillPlays) {
    JackReceiver instrument("quorvane-e2e");
    const int device = instrument.InputDeviceNumber();
    ASSERT_GE(device, 0);
    stage_->WritePreset(LiveSet(), Preset());
    WriteSettings(device);

    ASSERT_NO_FATAL_FAILURE(StartProgram({"--minimized"}));
    ASSERT_TRUE(WaitUntil(
        30s, [&] { return instrument.IsConnected(kOutputPort, instrument.InputPortName()); }))
        << kOutputPort << " is not connected to the instrument";
    // The connection comes before the preset's load: a press before the load's end would find
    // every slot off, as the start-up has it. Hidden, the start-up is through once the program
    // has settled.
    ASSERT_TRUE(WaitUntilSettled(program_->Pid(), 300ms, 30s)) << "the program did not settle";

    // Button 1 once the start-up is through: its message shows the pedals and the output run.
    ASSERT_NO_FATAL_FAILURE(Play("1 0 "));
    ASSERT_TRUE(instrument.WaitFor(1, 20s));
    EXPECT_EQ(Hex(instrument.Bytes()), Hex({{0x90, 0x3C, 0x64}}));
    std::this_thread::sleep_for(300ms);
    for (const TopWindow& w : stage_->Display().TopWindows())
        EXPECT_FALSE(w.viewable && (w.name == Caption() || w.dialog)) << w.name << " is showing";

    // The session's end.
    EXPECT_EQ(program_->Quit(0, 30s), "");
    EXPECT_EQ(SectionKeys(ReadFile(SettingsFile()), "Quorvane")["midi_device"],
              std::to_string(device));
    EXPECT_EQ(program_->Output(), "") << "the program wrote to stdout or stderr";
    ExpectNoForkBesideJack();
}

class ProgramWithPresetOption : public ProgramOnDesktop {
protected:
    ProgramWithPresetOption() : ProgramOnDesktop(Bus::Own) {}
};

// --preset in the window: the file it names is the current preset, as Load Preset makes it: its
// caption shows, its buttons play, and the quit keeps it as preset_path.
TEST_F(ProgramWithPresetOption, ThePresetNamedIsTheCurrentOne) {
    JackReceiver instrument("quorvane-e2e");
    const int device = instrument.InputDeviceNumber();
    ASSERT_GE(device, 0);
    stage_->WritePreset(LiveSet(), Preset());
    WriteSettings(device);
    AssignmentMap other;
    other.Set(0, Assignment{0, KindByte(MessageKind::NoteOn), 48, 64, 1});
    const fs::path otherPath = stage_->Work() / "presets" / "other.qv";
    stage_->WritePreset(other, otherPath);
    ASSERT_NO_FATAL_FAILURE(StartProgram({"--preset", otherPath.string()}));
    std::string why;
    const WindowId main = program_->WaitForWindow(stage_->Caption(otherPath), 60s, why);
    ASSERT_NE(main, 0u) << why;
    ASSERT_TRUE(WaitUntil(
        5s, [&] { return instrument.IsConnected(kOutputPort, instrument.InputPortName()); }));
    ASSERT_TRUE(WaitUntilSettled(program_->Pid(), 300ms, 30s)) << "the program did not settle";
    ASSERT_NO_FATAL_FAILURE(Play("1 0 "));
    EXPECT_TRUE(instrument.WaitFor(1, 20s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Hex(instrument.Bytes()), Hex({{0x90, 0x30, 0x40}}));
    EXPECT_EQ(program_->Quit(main, 30s), "");
    EXPECT_EQ(SectionKeys(ReadFile(SettingsFile()), "Quorvane")["preset_path"], otherPath.string());
    EXPECT_EQ(program_->Output(), "");
}

INSTANTIATE_TEST_SUITE_P(Desktop, ProgramInUse, ::testing::Values(Bus::None, Bus::Own),
                         [](const auto& info) { return BusName(info.param); });

// A start-up whose device does not open, and what --verbose tells of why.
struct FailedStart {
    const char* name;
    int device;
    const char* midiSystem; // "MIDI_System" as a user writes it by hand; null: none
    std::vector<std::string> reasons;
    bool joinsJack;
};

void PrintTo(const FailedStart& start, std::ostream* out) {
    *out << start.name;
}

class ProgramFailedOpen : public ProgramOnDesktop,
                          public ::testing::WithParamInterface<std::tuple<FailedStart, Bus>> {
protected:
    ProgramFailedOpen() : ProgramOnDesktop(std::get<1>(GetParam())) {}
    const FailedStart& Case() const { return std::get<0>(GetParam()); }
};

// --verbose tells why the device did not open, on stderr: the box says only that it failed. A
// MIDI system fixed in the settings that is not there (this machine has no ALSA sequencer) fails
// that way too, and it is never traded for the JACK server that is there.
TEST_P(ProgramFailedOpen, VerboseTellsWhyTheDeviceFailedToOpen) {
    JackReceiver instrument("quorvane-e2e");
    stage_->WritePreset(LiveSet(), Preset());
    WriteSettings(Case().device);
    if (Case().midiSystem != nullptr) {
        const FileOps files = SystemFileOps();
        IniFile ini(SettingsFile().string(), files);
        ini.WriteString("Quorvane", "MIDI_System", Case().midiSystem);
        ini.UpdateFile();
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram({"--verbose"}));
    XServer& x = stage_->Display();
    std::optional<TopWindow> box;
    ASSERT_TRUE(WaitUntil(60s, [&] {
        for (const TopWindow& w : x.TopWindows())
            if (w.viewable && w.dialog)
                box = w;
        return box.has_value() || !program_->Running();
    })) << "no box about the device";
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->name, Caption());
    // Asked again while it stays: a box just mapped may not take the request yet.
    const auto boxShows = [&] {
        for (const TopWindow& w : x.TopWindows())
            if (w.id == box->id && w.viewable)
                return true;
        return false;
    };
    for (int ask = 0; ask < 20 && boxShows(); ++ask) {
        x.Close(box->id);
        WaitUntil(500ms, [&] { return !boxShows(); });
    }
    ASSERT_FALSE(boxShows()) << "the box did not close";
    const WindowId main = WaitForMainWindow();
    ASSERT_NE(main, 0u);
    EXPECT_EQ(program_->Quit(main, 30s), "");
    const std::string log = program_->Output();
    for (std::string reason : Case().reasons) {
        if (const auto at = reason.find("FILE"); at != std::string::npos)
            reason.replace(at, 4, SettingsFile().string());
        EXPECT_THAT(log, ::testing::HasSubstr("quorvane.midi: " + reason));
    }
    // And at which priority the pedals are read: realtime where allowed, normal otherwise.
    EXPECT_THAT(log, ::testing::ContainsRegex("quorvane.pedals: the pedal thread runs at "
                                              "(realtime priority [0-9]+|normal priority)"));
    const auto joins = [&] {
        const std::vector<std::string> joined = instrument.ClientsJoined();
        return std::count(joined.begin(), joined.end(), "Quorvane");
    };
    // The server tells the receiver of a join in its own time.
    WaitUntil(2s, [&] { return !Case().joinsJack || joins() > 0; });
    EXPECT_EQ(joins(), Case().joinsJack ? 1 : 0);
    // The user's midi_system stays as written; a quit writes none where there was none.
    const std::string saved = ReadFile(SettingsFile());
    const bool fixed = Case().midiSystem != nullptr;
    EXPECT_EQ(SectionKeys(saved, "Quorvane").count("midi_system"), fixed ? 1u : 0u) << saved;
    EXPECT_EQ(saved.find("\nMIDI_System=alsa\n") != std::string::npos, fixed) << saved;
    ExpectNoForkBesideJack();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFailedOpen,
    ::testing::Combine(::testing::Values(
                           FailedStart{
                               "PastTheEnd", 7, nullptr, {"MIDI device 7 is not there"}, true},
                           FailedStart{"AlsaFixedInTheSettings",
                                       0,
                                       "alsa",
                                       {"MIDI system alsa, as midi_system in FILE asks",
                                        "MIDI output: the ALSA sequencer, through RtMidi, as "
                                        "asked; the ALSA sequencer cannot be opened"},
                                       false}),
                       ::testing::Values(Bus::None, Bus::Own)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + BusName(std::get<1>(info.param));
    });

// The output chosen by its name, with a session bus, as a desktop gives one.
class ProgramByName : public ProgramOnDesktop {
protected:
    ProgramByName() : ProgramOnDesktop(Bus::Own) {}

    // The settings with the device's number and, where given, its name, as a user writes it.
    void WriteSettingsNaming(int device, const std::string& name) {
        WriteSettings(device);
        if (name.empty())
            return;
        const FileOps files = SystemFileOps();
        IniFile ini(SettingsFile().string(), files);
        ini.WriteString("Quorvane", "midi_device_name", name);
        ini.UpdateFile();
    }
};

// The name wins over the number, which names another instrument: from the settings, and from
// --device over the settings' number and name. At the quit the number written is the one of the
// device open; the name stays as the user wrote it.
TEST_F(ProgramByName, TheNamedInstrumentPlaysWhateverTheNumberSays) {
    JackReceiver other("quorvane-e2e-other");
    JackReceiver named("quorvane-e2e-named");
    const int otherDevice = other.InputDeviceNumber();
    const int namedDevice = named.InputDeviceNumber();
    ASSERT_GE(otherDevice, 0);
    ASSERT_GE(namedDevice, 0);
    ASSERT_NE(otherDevice, namedDevice);
    stage_->WritePreset(LiveSet(), Preset());
    const struct {
        const char* what;
        std::string settingsName;
        std::vector<std::string> arguments;
    } cases[] = {
        {"midi_device_name", named.InputPortName(), {}},
        {"--device", other.InputPortName(), {"--device", named.InputPortName()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        named.Clear();
        WriteSettingsNaming(otherDevice, c.settingsName);
        ASSERT_NO_FATAL_FAILURE(StartProgram(c.arguments));
        const WindowId main = WaitForMainWindow();
        ASSERT_NE(main, 0u);
        ASSERT_TRUE(
            WaitUntil(10s, [&] { return named.IsConnected(kOutputPort, named.InputPortName()); }))
            << kOutputPort << " is not connected to the named instrument";
        ASSERT_TRUE(WaitUntilSettled(program_->Pid(), 300ms, 30s)) << "the program did not settle";
        ASSERT_NO_FATAL_FAILURE(Play("1 0 "));
        ASSERT_TRUE(named.WaitFor(1, 20s));
        EXPECT_EQ(Hex(named.Bytes()), Hex({{0x90, 0x3C, 0x64}}));
        EXPECT_EQ(program_->Quit(main, 30s), "");
        EXPECT_EQ(other.Count(), 0u);
        const auto keys = SectionKeys(ReadFile(SettingsFile()), "Quorvane");
        EXPECT_EQ(keys.at("midi_device"), std::to_string(namedDevice));
        EXPECT_EQ(keys.at("midi_device_name"), c.settingsName);
        EXPECT_EQ(program_->Output(), "") << "the program wrote to stdout or stderr";
    }
    ExpectNoForkBesideJack();
}

// A --device that no device has: one line naming it, the list to choose from as --list-devices
// prints it, exit code 1, no window and nothing written.
TEST_F(ProgramByName, ADeviceNameThatMatchesNoneEndsWithTheList) {
    JackReceiver instrument("quorvane-e2e");
    const int device = instrument.InputDeviceNumber();
    ASSERT_GE(device, 0);
    WriteSettingsNaming(device, "");
    const std::string before = ReadFile(SettingsFile());
    ASSERT_NO_FATAL_FAILURE(StartProgram({"--device", "nobody:input"}));
    const std::optional<int> status = program_->Process().Wait(60s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string output = program_->Output();
    EXPECT_THAT(output, ::testing::StartsWith("Quorvane: No MIDI output device is named "
                                              "'nobody:input'.\n"
                                              "MIDI system: JACK (a JACK server answered)\n"
                                              "MIDI output devices (the number is the setting "
                                              "midi_device):\n"
                                              "  -1  Quorvane"));
    char line[256];
    std::snprintf(line, sizeof line, "\n  %2d  %s\n", device, instrument.InputPortName().c_str());
    EXPECT_THAT(output, ::testing::HasSubstr(line));
    EXPECT_THAT(output,
                ::testing::ContainsRegex("\nJoysticks [^\n]*\n   0  [^\n]* \\(4 buttons\\)"));
    EXPECT_EQ(ReadFile(SettingsFile()), before);
    const std::vector<std::string> joined = instrument.ClientsJoined();
    EXPECT_LE(std::count(joined.begin(), joined.end(), "Quorvane"), 1);
}

// The named instrument is started after the program (on JACK, its client registers its port
// later): the program's port connects to it then, and the pedals play there.
TEST_F(ProgramByName, AnInstrumentStartedLaterIsConnectedWhenItComes) {
    stage_->WritePreset(LiveSet(), Preset());
    const std::string name = "quorvane-e2e-late:input";
    WriteSettingsNaming(-1, name);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const WindowId main = WaitForMainWindow();
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(WaitUntilSettled(program_->Pid(), 300ms, 30s)) << "the program did not settle";

    JackReceiver late("quorvane-e2e-late");
    ASSERT_EQ(late.InputPortName(), name);
    std::string why;
    ASSERT_TRUE(AwaitConnection(late, 30s, why)) << why;
    ASSERT_TRUE(WaitUntilSettled(program_->Pid(), 300ms, 30s)) << "the program did not settle";
    ASSERT_NO_FATAL_FAILURE(Play("1 0 "));
    ASSERT_TRUE(late.WaitFor(1, 20s));
    EXPECT_EQ(Hex(late.Bytes()), Hex({{0x90, 0x3C, 0x64}}));
    EXPECT_THAT(stage_->OpenBoxes(), ::testing::IsEmpty());
    const int device = late.InputDeviceNumber();
    EXPECT_EQ(program_->Quit(main, 30s), "");
    const auto keys = SectionKeys(ReadFile(SettingsFile()), "Quorvane");
    EXPECT_EQ(keys.at("midi_device"), std::to_string(device));
    EXPECT_EQ(program_->Output(), "") << "the program wrote to stdout or stderr";
    ExpectNoForkBesideJack();
}

} // namespace
} // namespace quorvane::test
