// A set played from the pedals through the built program: three songs in a folder, each preset
// with button 1 stepping back, button 2 stepping on and button 3 playing the song's own note,
// the pedalboard waking the program through its event device, a real JACK client as the
// instrument and a desktop with a tray. The notes tell which preset was in force at each press;
// the caption, the tray's message and the settings file tell the rest.
#include "JackReceiver.h"
#include "Stage.h"
#include "TooltipWindows.h"
#include "core/MessageKind.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace quorvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kOutputPort = "Quorvane:Quorvane";

AssignmentMap Song(std::uint8_t note) {
    AssignmentMap map;
    map.Set(0, Assignment{.step = PresetStep::Previous});
    map.Set(1, Assignment{.step = PresetStep::Next});
    map.Set(2,
            Assignment{
                .kind = KindByte(MessageKind::NoteOn), .data1 = note, .data2 = 100, .active = 1});
    return map;
}

std::string Hex(const std::vector<Bytes>& messages) {
    std::ostringstream out;
    for (const Bytes& m : messages) {
        out << "[";
        for (std::size_t i = 0; i < m.size(); ++i)
            out << (i ? " " : "") << std::hex << int{m[i]};
        out << "] ";
    }
    return out.str();
}

TEST(PresetSteps, ThePedalsStepThroughTheFolderAndStopAtItsEnds) {
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<Stage> stage;
    try {
        stage.emplace("e2e-steps", BuiltProgram{QUORVANE_PROGRAM, QUORVANE_TEST_PEDALBOARD});
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    JackReceiver instrument("quorvane-e2e-steps");
    const int device = instrument.InputDeviceNumber();
    ASSERT_GE(device, 0);

    const fs::path folder = stage->Work() / "set";
    fs::create_directory(folder);
    const fs::path intro = folder / "1 intro.qv", verse = folder / "2 verse.qv",
                   outro = folder / "10 outro.qv";
    stage->WritePreset(Song(1), intro);
    stage->WritePreset(Song(2), verse);
    stage->WritePreset(Song(10), outro);
    std::ofstream(folder / "setlist.txt") << "intro, verse, outro\n";
    const std::string introText = ReadFile(intro);
    ASSERT_NE(introText.find("[Button1]\nActive=0\nChannel=0\nPar1=0\nPar2=0\nMessage=0\nStep=1\n"),
              std::string::npos)
        << introText;
    Settings settings;
    settings.midiDevice = static_cast<std::int16_t>(device);
    settings.presetPath = intro.string();
    stage->WriteSettings(settings);

    Launch launch;
    launch.pedalboard.eventDevice = true;
    std::unique_ptr<ProgramRun> program = stage->Start(launch);
    std::string why;
    const WindowId main = program->WaitForWindow(stage->Caption(intro), 60s, why);
    ASSERT_NE(main, 0u) << why << stage->Logs();
    ASSERT_TRUE(WaitUntil(
        10s, [&] { return instrument.IsConnected(kOutputPort, instrument.InputPortName()); }))
        << kOutputPort << " is not connected to the instrument";
    ASSERT_TRUE(WaitUntilSettled(program->Pid(), 300ms, 30s)) << "the program did not settle";
    const auto play = [&](const std::string& script) {
        PedalWriter(program->PedalsFifo()).Write(script);
    };

    // A step: the next song's caption, and its name by the tray icon for a moment.
    ASSERT_FALSE(TooltipShows(stage->Display()));
    play("2 0 ");
    EXPECT_TRUE(WaitUntil(
        10s, [&] { return stage->ShowingWindow(stage->Caption(verse)) != 0; }))
        << stage->Logs();
    EXPECT_TRUE(WaitUntil(
        5s, [&] { return TooltipShows(stage->Display()); }))
        << "no message by the tray icon";
    EXPECT_TRUE(WaitUntil(10s, [&] { return !TooltipShows(stage->Display()); }))
        << "the message by the tray icon stays";
    EXPECT_TRUE(stage->OpenBoxes().empty());

    // On to the end and past it, back to the start and past it: each press of button 3 plays
    // the song in force. The last note is the sign that everything before it was handled.
    play("3 0 2 0 3 0 2 0 3 0 1 0 3 0 1 0 1 0 3 0 ");
    const std::vector<Bytes> expected = {
        {0x90, 2, 100}, {0x90, 10, 100}, {0x90, 10, 100}, {0x90, 2, 100}, {0x90, 1, 100}};
    EXPECT_TRUE(instrument.WaitFor(expected.size(), 20s)) << "got " << Hex(instrument.Bytes());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Hex(instrument.Bytes()), Hex(expected)) << "the steps send nothing themselves";
    EXPECT_NE(stage->ShowingWindow(stage->Caption(intro)), 0u);

    EXPECT_EQ(program->Quit(main, 30s), "");
    const FileOps files = SystemFileOps();
    EXPECT_EQ(
        LoadSettings(SettingsLocation{stage->Bin().string() + "/"}, files, std::nullopt).presetPath,
        intro.string());
    EXPECT_EQ(ReadFile(intro), introText) << "a step never saves a preset";
    EXPECT_EQ(program->Output(), "") << "the program wrote to stdout or stderr";
    if (HasFailure())
        std::cerr << stage->Logs();
}

} // namespace
} // namespace quorvane::test
