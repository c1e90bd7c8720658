// Which MIDI system a run asks for (--midi-system over the settings' midi_system), and how the
// device listing tells the system in use and why.
#include "app/DeviceListing.h"
#include "app/MidiSystemRequest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace {

using quorvane::MidiSystem;
using quorvane::MidiSystemRequest;
using Source = MidiSystemRequest::Source;
using Reason = quorvane::MidiOutChooser::Reason;

// Gives each test a settings directory of its own on the real file system, removed afterwards, so
// no user's settings are read or changed.
class MidiSystemRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/quorvane-request-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        where.directory = std::string(name) + "/";
    }
    void TearDown() override { std::filesystem::remove_all(where.directory); }

    quorvane::SettingsLocation where;
    const quorvane::FileOps files = quorvane::SystemFileOps();
};

// An auto in the file is reported as Default, just like a missing key, whereas an auto on the
// command line counts as CommandLine and overrides the file's alsa. An unknown value in the file
// is kept for reporting only while the file decides: with alsa on the command line, the file's oss
// leaves unknownSetting empty.
TEST_F(MidiSystemRequestTest, TheCommandLineWinsOverTheSettings) {
    const struct {
        const char* what;
        std::optional<MidiSystem> commandLine;
        const char* settings; // none: no file
        MidiSystem system;
        Source source;
        const char* unknown;
    } cases[] = {
        {"nothing", std::nullopt, nullptr, MidiSystem::Auto, Source::Default, ""},
        {"a file without the key", std::nullopt, "[Quorvane]\nmidi_device=2\n", MidiSystem::Auto,
         Source::Default, ""},
        {"the file's alsa", std::nullopt, "[Quorvane]\nmidi_system=alsa\n", MidiSystem::Alsa,
         Source::Settings, ""},
        {"the file's auto", std::nullopt, "[Quorvane]\nmidi_system=auto\n", MidiSystem::Auto,
         Source::Default, ""},
        {"the file's unknown value", std::nullopt, "[Quorvane]\nmidi_system=oss\n",
         MidiSystem::Auto, Source::Default, "oss"},
        {"the command line's jack", MidiSystem::Jack, nullptr, MidiSystem::Jack,
         Source::CommandLine, ""},
        {"the command line's jack over the file's alsa", MidiSystem::Jack,
         "[Quorvane]\nmidi_system=alsa\n", MidiSystem::Jack, Source::CommandLine, ""},
        {"the command line's auto over the file's alsa", MidiSystem::Auto,
         "[Quorvane]\nmidi_system=alsa\n", MidiSystem::Auto, Source::CommandLine, ""},
        {"the command line's alsa over the file's unknown value", MidiSystem::Alsa,
         "[Quorvane]\nmidi_system=oss\n", MidiSystem::Alsa, Source::CommandLine, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps one row's file from reaching the next, as a row with null settings writes none.
        // Removing a file that is not there is no error.
        std::filesystem::remove(where.IniPath());
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read below.
        if (c.settings)
            std::ofstream(where.IniPath()) << c.settings;
        const MidiSystemRequest request =
            quorvane::RequestedMidiSystem(c.commandLine, where, files);
        EXPECT_EQ(request.system, c.system);
        EXPECT_EQ(request.source, c.source);
        EXPECT_EQ(request.unknownSetting, c.unknown);
    }
}

// And why the system in use does not answer, where it does not.
TEST(MidiSystemText, TellsTheSystemAndWhy) {
    // Only text to be quoted in the expected messages; the test neither creates nor opens this
    // file.
    const std::string file = "/home/u/.config/quorvane/quorvane.ini";
    // A default request stands for a run where nobody chose a system, so the expected text gives
    // the bare reason without naming an option or a file.
    const MidiSystemRequest none;
    const MidiSystemRequest jackArgument{MidiSystem::Jack, Source::CommandLine, "", ""};
    const MidiSystemRequest autoArgument{MidiSystem::Auto, Source::CommandLine, "", ""};
    const MidiSystemRequest alsaSetting{MidiSystem::Alsa, Source::Settings, file, ""};
    const MidiSystemRequest unknownSetting{MidiSystem::Auto, Source::Default, file, "oss"};
    // The last member of a choice tells whether the system answers. Where it is true, noAnswer is
    // empty; where it is false, the same cause shows up in both texts, in the past tense in the
    // description and in the present in noAnswer. With Reason::Neither the system is still named
    // as JACK, but both failures are listed.
    const struct {
        MidiSystemRequest request;
        quorvane::MidiOutChooser::Choice choice;
        const char* text;
        const char* noAnswer;
    } cases[] = {
        {none, {MidiSystem::Jack, Reason::JackAnswered, true}, "JACK (a JACK server answered)", ""},
        {none,
         {MidiSystem::Alsa, Reason::NoJackServer, true},
         "ALSA sequencer (no JACK server answered)",
         ""},
        {none,
         {MidiSystem::Jack, Reason::Neither, false},
         "JACK (no JACK server answered, and the ALSA sequencer cannot be opened)",
         "no JACK server answers, and the ALSA sequencer cannot be opened"},
        {autoArgument,
         {MidiSystem::Jack, Reason::JackAnswered, true},
         "JACK (--midi-system auto: a JACK server answered)",
         ""},
        {jackArgument, {MidiSystem::Jack, Reason::Asked, true}, "JACK (--midi-system jack)", ""},
        {jackArgument,
         {MidiSystem::Jack, Reason::Asked, false},
         "JACK (--midi-system jack; no JACK server answered)",
         "no JACK server answers"},
        {alsaSetting,
         {MidiSystem::Alsa, Reason::Asked, false},
         "ALSA sequencer (midi_system=alsa in /home/u/.config/quorvane/quorvane.ini; it cannot "
         "be opened)",
         "the ALSA sequencer cannot be opened"},
        {unknownSetting,
         {MidiSystem::Alsa, Reason::NoJackServer, true},
         "ALSA sequencer (midi_system=oss in /home/u/.config/quorvane/quorvane.ini names no "
         "system, so auto: no JACK server answered)",
         ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quorvane::MidiSystemText(c.request, c.choice), c.text);
        // The expected description is added to the message to identify the row, since this loop
        // sets no trace.
        EXPECT_EQ(quorvane::NoAnswerText(c.choice), c.noAnswer) << c.text;
    }
}

} // namespace
