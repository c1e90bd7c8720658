// The choice of the MIDI system beside a running JACK server: auto takes it, a forced ALSA never
// joins it (this machine has no sequencer, so ALSA then lists and opens nothing).
#include "JackReceiver.h"
#include "MidiTestSupport.h"
#include "devices/midi/MidiOutChooser.h"
#include "devices/midi/MidiPort.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace std::chrono_literals;
using Reason = MidiOutChooser::Reason;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class MidiChooserJackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rx.WaitForPort(rx.InputPortName(), 1s)); }

    // The program's clients that joined the server since the receiver did.
    std::vector<std::string> OursJoined() const {
        std::vector<std::string> ours;
        for (const auto& name : rx.ClientsJoined())
            if (name.starts_with("Quorvane"))
                ours.push_back(name);
        return ours;
    }

    test::JackReceiver rx{"quorvane-rx"};
};

// As the start-up does it: the early join, then the list and the open. The auto output that
// comes after it shows that the receiver hears the joins: only that one is among them.
TEST_F(MidiChooserJackTest, AForcedAlsaNeverJoinsTheServerThatAutoTakes) {
    {
        auto owned =
            std::make_unique<MidiOutChooser>(MidiSystem::Alsa, &AlsaCandidate, &JackCandidate);
        MidiOutChooser& chooser = *owned;
        MidiPort port(std::move(owned));
        port.JoinServiceEarly();
        EXPECT_THAT(port.ListDevices(), IsEmpty());
        EXPECT_FALSE(port.OpenDevice(-1));
        EXPECT_EQ(chooser.Choose().system, MidiSystem::Alsa);
        EXPECT_FALSE(chooser.Choose().answered);
    }
    auto owned = std::make_unique<MidiOutChooser>(MidiSystem::Auto, &AlsaCandidate, &JackCandidate);
    MidiOutChooser& chooser = *owned;
    MidiPort port(std::move(owned));
    port.JoinServiceEarly();
    EXPECT_THAT(port.ListDevices(), Contains(rx.InputPortName()));
    EXPECT_EQ(chooser.Choose().system, MidiSystem::Jack);
    EXPECT_EQ(chooser.Choose().reason, Reason::JackAnswered);
    ASSERT_TRUE(port.OpenDevice(static_cast<std::int16_t>(rx.InputDeviceNumber())));
    port.SendShortMessage(0x000005C0);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    port.CloseDevice();
    EXPECT_THAT(OursJoined(), ElementsAre("Quorvane"));
}

} // namespace
