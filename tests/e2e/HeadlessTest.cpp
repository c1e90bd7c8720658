// The built program with --headless, as a pedal box without a screen runs it: no display
// variables (or ones that name nothing), the pedalboard preloaded, a real JACK client as the
// instrument, on a JACK server of the test's own that one case stops and starts again. Ended by
// signals, as the system's service manager ends it. Each case on a server of its own, so they
// run alone (tests/jack/CMakeLists.txt says why servers take turns).
#include "JackReceiver.h"
#include "Stage.h"
#include "core/MessageKind.h"
#include "ui/UserTexts.h"

#include <chrono>
#include <csignal>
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
#include <vector>

namespace quorvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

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

Assignment Slot(MessageKind kind, std::uint8_t data1, std::uint8_t data2,
                std::optional<std::uint8_t> release = std::nullopt) {
    return Assignment{.channel = 0,
                      .kind = KindByte(kind),
                      .data1 = data1,
                      .data2 = data2,
                      .active = 1,
                      .release = release};
}

// Every variable by which Qt or a library could look for a display, removed.
const std::map<std::string, std::string> kNoDisplay = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}, {"XDG_SESSION_TYPE", ""}};

// Each mapped file of the process whose path holds one of the words.
std::vector<std::string> MappedFiles(pid_t pid, const std::vector<std::string>& words) {
    std::vector<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        for (const std::string& word : words)
            if (path.find(word) != std::string::npos)
                found.push_back(path);
    }
    return found;
}

// A file's bytes and its last change, to show that a run wrote nothing.
struct FileState {
    std::string bytes;
    fs::file_time_type changed;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& path) {
    return {ReadFile(path), fs::last_write_time(path)};
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A write to the pedalboard of a program that died must fail the test, not kill it.
        std::signal(SIGPIPE, SIG_IGN);
        try {
            server_.emplace("e2e-headless", 256, false);
            ASSERT_TRUE(server_->Started());
            stage_.emplace("e2e-headless",
                           BuiltProgram{QUORVANE_PROGRAM, QUORVANE_TEST_PEDALBOARD});
            instrument_.emplace("quorvane-headless");
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        fs::create_directory(stage_->Work() / "presets");
    }

    void TearDown() override {
        if (HasFailure() && stage_)
            std::cerr << stage_->Logs();
        program_.reset();
        instrument_.reset();
    }

    fs::path PresetFile(const std::string& name) const { return stage_->Work() / "presets" / name; }

    // The settings beside the program name the instrument (or `device`) and the preset.
    void WriteSettings(const fs::path& preset, std::optional<int> device = std::nullopt) {
        Settings settings;
        settings.midiDevice =
            static_cast<std::int16_t>(device ? *device : instrument_->InputDeviceNumber());
        settings.presetPath = preset.string();
        stage_->WriteSettings(settings);
    }

    void Start(std::vector<std::string> arguments,
               const std::map<std::string, std::string>& environment = kNoDisplay,
               bool eventDevice = true) {
        Launch launch;
        arguments.insert(arguments.begin(), "--headless");
        launch.arguments = arguments;
        launch.environment = environment;
        launch.pedalboard.eventDevice = eventDevice;
        program_ = stage_->Start(launch);
    }

    // Until the program's port is connected to the instrument and the start-up is through
    // (connected first, the preset after: a press before would find every slot off).
    void AwaitReady() {
        std::string why;
        ASSERT_TRUE(AwaitConnection(*instrument_, 30s, why)) << why;
        ASSERT_TRUE(WaitUntilSettled(program_->Pid(), 300ms, 30s)) << "the program did not settle";
    }

    // Until the program's stderr (with --verbose) holds `line` `count` times.
    void AwaitLine(const std::string& line, int count = 1) {
        const auto seen = [&] {
            const std::string output = program_->Output();
            int n = 0;
            for (auto at = output.find(line); at != std::string::npos;
                 at = output.find(line, at + 1))
                ++n;
            return n >= count;
        };
        ASSERT_TRUE(WaitUntil(30s, seen)) << "no \"" << line << "\" (" << count << ")";
    }

    void Play(const std::string& script) {
        try {
            PedalWriter(program_->PedalsFifo()).Write(script);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }

    void ExpectMessages(const std::vector<Bytes>& expected) {
        EXPECT_TRUE(instrument_->WaitFor(expected.size(), 20s))
            << "got " << Hex(instrument_->Bytes()) << "\nexpected " << Hex(expected);
        // Time for anything that should not come.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(Hex(instrument_->Bytes()), Hex(expected));
    }

    // Signals the program and expects it to end with exit code 0.
    void ExpectCleanEndOn(int signal) {
        program_->Process().Signal(signal);
        const std::optional<int> status = program_->Process().Wait(30s);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeStatus(*status);
    }

    std::optional<JackServer> server_;
    std::optional<Stage> stage_;
    std::optional<JackReceiver> instrument_;
    std::unique_ptr<ProgramRun> program_;
};

// Slots 1 to 3 of different kinds, for the plain presses.
AssignmentMap ThreeButtons() {
    AssignmentMap map;
    map.Set(0, Slot(MessageKind::NoteOn, 60, 100));
    map.Set(1, Slot(MessageKind::Program, 5, 0));
    map.Set(2, Slot(MessageKind::Controller, 7, 90));
    return map;
}

struct DisplayCase {
    const char* name;
    std::map<std::string, std::string> environment;
};

void PrintTo(const DisplayCase& c, std::ostream* out) {
    *out << c.name;
}

class HeadlessDisplays : public HeadlessTest, public ::testing::WithParamInterface<DisplayCase> {};

// No display at all, or displays named that cannot be opened, which the window's run ends on:
// the pedals play all the same, no platform plugin of Qt's is loaded, nothing is printed, and
// SIGTERM ends the run with exit code 0. Woken by the event device and sampled.
TEST_P(HeadlessDisplays, PlaysWithoutADisplayAndPrintsNothing) {
    for (const bool eventDevice : {true, false}) {
        SCOPED_TRACE(eventDevice ? "event device" : "sampled");
        instrument_->Clear();
        stage_->WritePreset(ThreeButtons(), PresetFile("live.qv"));
        WriteSettings(PresetFile("live.qv"));
        ASSERT_NO_FATAL_FAILURE(Start({}, GetParam().environment, eventDevice));
        ASSERT_NO_FATAL_FAILURE(AwaitReady());
        // Neither a platform plugin nor the window's libraries: the window's run is a library of
        // its own, which a run without a window never loads.
        EXPECT_THAT(
            MappedFiles(program_->Pid(),
                        {"/platforms/", "libqxcb", "libqoffscreen", "libqwayland", "XcbQpa",
                         "WaylandClient", "libQt6Widgets", "libQt6Gui", "libquorvane_window"}),
            ::testing::IsEmpty());
        // Pedals 1 and 2 within one window are button 3.
        ASSERT_NO_FATAL_FAILURE(Play("1 0 2 0 3 0 "));
        ExpectMessages({{0x90, 0x3C, 0x64}, {0xC0, 0x05}, {0xB0, 0x07, 0x5A}});
        ASSERT_NO_FATAL_FAILURE(ExpectCleanEndOn(SIGTERM));
        EXPECT_EQ(program_->Output(), "") << "the program wrote to stdout or stderr";
    }
}

INSTANTIATE_TEST_SUITE_P(Environment, HeadlessDisplays,
                         ::testing::Values(DisplayCase{"NoDisplayVariables", kNoDisplay},
                                           DisplayCase{"DisplaysThatCannotBeOpened",
                                                       {{"DISPLAY", ":77"},
                                                        {"WAYLAND_DISPLAY", "no-such-wayland"},
                                                        {"QT_QPA_PLATFORM", "no-such-platform"},
                                                        {"XDG_SESSION_TYPE", "wayland"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sustain pedal held when the service manager stops the run (SIGTERM) or a user presses Ctrl+C
// (SIGINT): its release reaches the instrument before the end, and the end is exit code 0.
TEST_F(HeadlessTest, EndedWithAPedalHeldItsReleaseArrivesFirst) {
    AssignmentMap sustain;
    sustain.Set(0, Slot(MessageKind::Controller, 64, 127, 0));
    stage_->WritePreset(sustain, PresetFile("sustain.qv"));
    WriteSettings(PresetFile("sustain.qv"));
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        instrument_->Clear();
        ASSERT_NO_FATAL_FAILURE(Start({}));
        ASSERT_NO_FATAL_FAILURE(AwaitReady());
        ASSERT_NO_FATAL_FAILURE(Play("1 "));
        ASSERT_TRUE(instrument_->WaitFor(1, 20s)) << "got " << Hex(instrument_->Bytes());
        ASSERT_NO_FATAL_FAILURE(ExpectCleanEndOn(signal));
        EXPECT_EQ(Hex(instrument_->Bytes()), Hex({{0xB0, 0x40, 0x7F}, {0xB0, 0x40, 0x00}}));
        EXPECT_EQ(program_->Output(), "");
    }
}

// SIGHUP with a pedal held and the preset changed on disk: the held release first, then the
// changed preset plays; a step button moves on to the next preset of the set. Neither the
// settings nor a preset is written, by the reload, the step or the end.
TEST_F(HeadlessTest, SighupReadsTheChangedPresetAndNothingIsWritten) {
    AssignmentMap first;
    first.Set(0, Slot(MessageKind::Controller, 64, 127, 0));
    first.Set(1, Assignment{.step = PresetStep::Next});
    stage_->WritePreset(first, PresetFile("1 first.qv"));
    AssignmentMap second;
    second.Set(0, Slot(MessageKind::NoteOn, 62, 100));
    stage_->WritePreset(second, PresetFile("2 second.qv"));
    WriteSettings(PresetFile("1 first.qv"));
    const FileState settingsBefore = StateOf(stage_->SettingsFile());

    ASSERT_NO_FATAL_FAILURE(Start({"--verbose"}));
    ASSERT_NO_FATAL_FAILURE(AwaitReady());
    ASSERT_NO_FATAL_FAILURE(
        AwaitLine("quorvane.headless: playing " + PresetFile("1 first.qv").string()));
    ASSERT_NO_FATAL_FAILURE(Play("1 "));
    ASSERT_TRUE(instrument_->WaitFor(1, 20s)) << "got " << Hex(instrument_->Bytes());

    // Button 1 becomes Note On 61 on disk; the run plays it once told.
    first.Set(0, Slot(MessageKind::NoteOn, 61, 100));
    stage_->WritePreset(first, PresetFile("1 first.qv"));
    const FileState firstBefore = StateOf(PresetFile("1 first.qv"));
    const FileState secondBefore = StateOf(PresetFile("2 second.qv"));
    program_->Process().Signal(SIGHUP);
    ASSERT_NO_FATAL_FAILURE(
        AwaitLine("quorvane.headless: playing " + PresetFile("1 first.qv").string(), 2));
    // The held pedal's lift sends nothing more: its release went before the reload.
    ASSERT_NO_FATAL_FAILURE(Play("0 1 0 "));
    ASSERT_TRUE(instrument_->WaitFor(3, 20s)) << "got " << Hex(instrument_->Bytes());
    // Button 2 steps to the next preset of the folder.
    ASSERT_NO_FATAL_FAILURE(Play("2 0 "));
    ASSERT_NO_FATAL_FAILURE(
        AwaitLine("quorvane.headless: playing " + PresetFile("2 second.qv").string()));
    ASSERT_NO_FATAL_FAILURE(Play("1 0 "));
    ExpectMessages(
        {{0xB0, 0x40, 0x7F}, {0xB0, 0x40, 0x00}, {0x90, 0x3D, 0x64}, {0x90, 0x3E, 0x64}});
    ASSERT_NO_FATAL_FAILURE(ExpectCleanEndOn(SIGTERM));

    EXPECT_TRUE(StateOf(stage_->SettingsFile()) == settingsBefore) << "the settings were written";
    EXPECT_TRUE(StateOf(PresetFile("1 first.qv")) == firstBefore) << "the preset was written";
    EXPECT_TRUE(StateOf(PresetFile("2 second.qv")) == secondBefore) << "the preset was written";
    EXPECT_FALSE(fs::exists(stage_->DefaultPreset())) << "a default preset was made";
}

// A toggle and a long press play as in the window: the toggle's message and its off message in
// turn, and a button held past hold_time acting as its other button.
TEST_F(HeadlessTest, TogglesAndLongPressesPlayAsInTheWindow) {
    AssignmentMap set;
    Assignment toggle = Slot(MessageKind::Controller, 80, 127);
    toggle.toggle = true;
    set.Set(0, toggle);
    Assignment held = Slot(MessageKind::NoteOn, 60, 100);
    held.hold = 2;
    set.Set(1, held);
    set.Set(2, Slot(MessageKind::NoteOn, 64, 100));
    stage_->WritePreset(set, PresetFile("set.qv"));
    WriteSettings(PresetFile("set.qv"));
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_NO_FATAL_FAILURE(AwaitReady());
    // Button 2 let go at once, then held for 800 ms, past the 500 ms of hold_time's default.
    ASSERT_NO_FATAL_FAILURE(Play("1 0 1 0 2 0 2 +800 0 "));
    ExpectMessages(
        {{0xB0, 0x50, 0x7F}, {0xB0, 0x50, 0x00}, {0x90, 0x3C, 0x64}, {0x90, 0x40, 0x64}});
    ASSERT_NO_FATAL_FAILURE(ExpectCleanEndOn(SIGTERM));
    EXPECT_EQ(program_->Output(), "");
}

// --preset plays the file it names, not the settings' preset.
TEST_F(HeadlessTest, PresetOptionPlaysItsFile) {
    stage_->WritePreset(ThreeButtons(), PresetFile("settings.qv"));
    AssignmentMap other;
    other.Set(0, Slot(MessageKind::NoteOn, 48, 64));
    stage_->WritePreset(other, PresetFile("other.qv"));
    WriteSettings(PresetFile("settings.qv"));
    ASSERT_NO_FATAL_FAILURE(Start({"--preset", PresetFile("other.qv").string()}));
    ASSERT_NO_FATAL_FAILURE(AwaitReady());
    ASSERT_NO_FATAL_FAILURE(Play("1 0 "));
    ExpectMessages({{0x90, 0x30, 0x40}});
    ASSERT_NO_FATAL_FAILURE(ExpectCleanEndOn(SIGTERM));
}

// The pedalboard unplugged and plugged back, then the JACK server killed and started again with
// the instrument: each time the pedals reach the instrument again, as in the window.
TEST_F(HeadlessTest, UnplugAndServerRestartAreRiddenOut) {
    stage_->WritePreset(ThreeButtons(), PresetFile("live.qv"));
    WriteSettings(PresetFile("live.qv"));
    ASSERT_NO_FATAL_FAILURE(Start({"--verbose"}));
    ASSERT_NO_FATAL_FAILURE(AwaitReady());
    ASSERT_NO_FATAL_FAILURE(AwaitLine("quorvane.headless: playing"));
    ASSERT_NO_FATAL_FAILURE(Play("1 0 "));
    ASSERT_TRUE(instrument_->WaitFor(1, 20s));

    ASSERT_NO_FATAL_FAILURE(Play("u "));
    ASSERT_NO_FATAL_FAILURE(AwaitLine("quorvane.headless: the pedalboard was unplugged"));
    ASSERT_NO_FATAL_FAILURE(Play("p "));
    ASSERT_NO_FATAL_FAILURE(AwaitLine("quorvane.headless: the pedalboard is back"));
    ASSERT_NO_FATAL_FAILURE(Play("2 0 "));
    ExpectMessages({{0x90, 0x3C, 0x64}, {0xC0, 0x05}});

    instrument_.reset();
    ASSERT_TRUE(server_->Kill(SIGKILL));
    ASSERT_TRUE(server_->Restart());
    try {
        instrument_.emplace("quorvane-headless");
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    std::string why;
    ASSERT_TRUE(AwaitConnection(*instrument_, 30s, why)) << why;
    ASSERT_NO_FATAL_FAILURE(Play("3 0 "));
    ExpectMessages({{0xB0, 0x07, 0x5A}});
    ASSERT_NO_FATAL_FAILURE(ExpectCleanEndOn(SIGTERM));
}

struct ProblemCase {
    const char* name;
    bool pedalboard;
    int device; // -2: the instrument's
    std::vector<std::string> lines;
};

void PrintTo(const ProblemCase& c, std::ostream* out) {
    *out << c.name;
}

class HeadlessProblems : public HeadlessTest, public ::testing::WithParamInterface<ProblemCase> {};

// What the window shows in a box at the start is one line each on stderr, in the window's
// words, and nothing else without --verbose; the run goes on and ends cleanly.
TEST_P(HeadlessProblems, StartupProblemsAreOneLineEach) {
    const ProblemCase& c = GetParam();
    stage_->WritePreset(ThreeButtons(), PresetFile("live.qv"));
    WriteSettings(PresetFile("live.qv"),
                  c.device == -2 ? std::nullopt : std::optional<int>(c.device));
    std::map<std::string, std::string> environment = kNoDisplay;
    if (!c.pedalboard)
        environment["LD_PRELOAD"] = "";
    ASSERT_NO_FATAL_FAILURE(Start({}, environment));
    std::string expected;
    for (const std::string& line : c.lines)
        expected += line + "\n";
    EXPECT_TRUE(WaitUntil(30s, [&] { return program_->Output().size() >= expected.size(); }));
    ASSERT_TRUE(WaitUntilSettled(program_->Pid(), 300ms, 30s));
    ASSERT_NO_FATAL_FAILURE(ExpectCleanEndOn(SIGTERM));
    EXPECT_EQ(program_->Output(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Start, HeadlessProblems,
    ::testing::Values(ProblemCase{"NoPedalboard",
                                  false,
                                  -2,
                                  {PedalboardProblemText(PedalboardProblem::NotConnected),
                                   PedalboardProblemText(PedalboardProblem::NotFourButtons)}},
                      ProblemCase{"DeviceThatFailsToOpen", true, 7, {MidiOpenFailedText(7)}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvane::test
