// The --list-devices listing: the MIDI system, the numbers the settings take, and what it says
// of each joystick.
#include "app/DeviceListing.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using quorvane::DeviceListingText;
using Listed = quorvane::SdlJoystickBackend::Listed;

TEST(DeviceListing, TheSystemThenTheOutputsNumberedAsTheSettingTakesThem) {
    std::vector<std::string> outputs;
    for (int i = 0; i < 11; ++i)
        outputs.push_back("Synth " + std::to_string(i));
    const std::string text = DeviceListingText("JACK (a JACK server answered)", "", outputs, {});
    EXPECT_EQ(text.substr(0, text.find("Joysticks")),
              "MIDI system: JACK (a JACK server answered)\n"
              "MIDI output devices (the number is the setting midi_device):\n"
              "  -1  Quorvane (a port of its own that other programs connect to)\n"
              "   0  Synth 0\n   1  Synth 1\n   2  Synth 2\n   3  Synth 3\n   4  Synth 4\n"
              "   5  Synth 5\n   6  Synth 6\n   7  Synth 7\n   8  Synth 8\n   9  Synth 9\n"
              "  10  Synth 10\n");
}

// The period ends the MIDI part, with what was asked and whether the graph runs at it.
TEST(DeviceListing, ThePeriodWithWhatWasAsked) {
    using quorvane::JackPeriod;
    using quorvane::PeriodText;
    EXPECT_EQ(PeriodText(std::nullopt), "");
    // A vector of pairs: an array of such structs draws a false warning from the optimiser.
    const std::vector<std::pair<JackPeriod, std::string>> cases = {
        {{256, 48000, 256, 48000, "the default on PipeWire"},
         "JACK period: 256 frames (5.3 ms at 48000 Hz), as asked (the default on PipeWire)"},
        {{1024, 48000, 128, 48000, "jack_latency=128"},
         "JACK period: 1024 frames (21.3 ms at 48000 Hz); asked for 128 (jack_latency=128), which "
         "the graph does not run at: the server's bounds, or a JACK client that joined before "
         "holds it"},
        {{64, 44100, 0, 0, "on jackd the period is the server's, the same for every client"},
         "JACK period: 64 frames (1.5 ms at 44100 Hz); nothing asked (on jackd the period is the "
         "server's, the same for every client)"},
    };
    for (const auto& [period, text] : cases)
        EXPECT_EQ(PeriodText(period), text);
    const std::string text =
        DeviceListingText("JACK (a JACK server answered)", "", {"Synth"}, {}, "JACK period: x");
    EXPECT_NE(text.find("   0  Synth\nJACK period: x\nJoysticks"), std::string::npos) << text;
}

// Where no MIDI system answers there is no port of its own to connect to either: the listing
// does not offer -1 and says why. A server that answers by the time of the listing has both.
TEST(DeviceListing, WithoutAnAnsweringSystemNoPortOfItsOwnIsOffered) {
    const std::string system = "JACK (no JACK server answered, and the ALSA sequencer cannot be "
                               "opened)";
    const std::string heading = "MIDI output devices (the number is the setting midi_device):\n";
    const struct {
        const char* what;
        std::vector<std::string> outputs;
        const char* listed;
    } cases[] = {
        {"nothing listed",
         {},
         "  none, and no port \"Quorvane\" (-1) either: no JACK server answers\n"},
        {"a server came meanwhile",
         {"Synth"},
         "  -1  Quorvane (a port of its own that other programs connect to)\n   0  Synth\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = DeviceListingText(system, "no JACK server answers", c.outputs, {});
        EXPECT_EQ(text.substr(0, text.find("Joysticks")),
                  "MIDI system: " + system + "\n" + heading + c.listed);
    }
}

// Joystick 0 is the one the pedalboard would be; a joystick that cannot be opened has no
// button count, which is not the same as none.
TEST(DeviceListing, EachJoystickWithItsButtons) {
    const struct {
        const char* what;
        std::vector<Listed> joysticks;
        const char* listed;
    } cases[] = {
        {"none", {}, "  none\n"},
        {"four buttons", {{"Pedals", 4}}, "   0  Pedals (4 buttons)  <- used as the pedalboard\n"},
        {"no buttons",
         {{"Throttle", 0}},
         "   0  Throttle (0 buttons)  <- used as the pedalboard\n"},
        {"one button", {{"Switch", 1}}, "   0  Switch (1 button)  <- used as the pedalboard\n"},
        {"cannot be opened",
         {{"Gamepad", -1}},
         "   0  Gamepad (cannot be opened)  <- used as the pedalboard\n"},
        {"behind the pedalboard",
         {{"Pedals", 4}, {"Throttle", 0}, {"Gamepad", -1}},
         "   0  Pedals (4 buttons)  <- used as the pedalboard\n"
         "   1  Throttle (0 buttons)\n"
         "   2  Gamepad (cannot be opened)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text =
            DeviceListingText("JACK (a JACK server answered)", "", {"Synth"}, c.joysticks);
        const std::string heading =
            "Joysticks (the pedalboard is joystick 0, with four buttons):\n";
        const std::size_t at = text.find(heading);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(at + heading.size()), c.listed);
    }
}

} // namespace
