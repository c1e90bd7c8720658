#include "devices/MidiPort.h"

#include "FakeMidiOut.h"
#include "core/MessageService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quorvane;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The real service cannot tell in which order the port closed and opened, so these cases use
// a recording backend; everything the service can show is tested through JACK.
class MidiPortOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakeMidiOut>(&calls);
        backend = fake.get();
        port = std::make_unique<MidiPort>(std::move(fake));
        previous = SetMessageHandler([this](const std::string& t) { messages.push_back(t); });
    }
    void TearDown() override { SetMessageHandler(previous); }

    std::vector<std::string> calls;
    std::vector<std::string> messages;
    FakeMidiOut* backend = nullptr;
    std::unique_ptr<MidiPort> port;
    MessageHandler previous;
};

TEST_F(MidiPortOrderTest, ReopenClosesTheOpenDeviceBeforeOpeningAndSendsNothing) {
    port->MidiDevice = 2;
    ASSERT_TRUE(port->OpenMidiDevice());
    port->ReopenMidiDevice(2);
    port->MidiSink(0x00643C90);
    port->CloseMidiDevice();
    EXPECT_THAT(calls, ElementsAre("Open 2", "Close", "Open 2", "Send 3", "Close"));
    EXPECT_THAT(messages, IsEmpty());
}

TEST_F(MidiPortOrderTest, AfterAFailedReopenNothingIsClosedOrSent) {
    ASSERT_TRUE(port->OpenMidiDevice());
    backend->openSucceeds = false;
    port->ReopenMidiDevice(0x10005); // low 16 bits: 5
    EXPECT_EQ(port->MidiDevice, 5);
    EXPECT_EQ(port->MidiOut, nullptr);
    EXPECT_EQ(port->MidiOpened, 1); // left as it was
    port->MidiSink(0x00643C90);
    port->ReopenMidiDevice(65535); // -1
    port->CloseMidiDevice();
    EXPECT_THAT(calls, ElementsAre("Open 0", "Close", "Open 5", "Open -1"));
    EXPECT_THAT(messages,
                ElementsAre("Midi device 5 failed to open", "Midi device -1 failed to open"));
}

TEST_F(MidiPortOrderTest, FailedStartUpOpenClosesNothingAtShutDown) {
    backend->openSucceeds = false;
    port->MidiDevice = -2;
    EXPECT_FALSE(port->OpenMidiDevice());
    port->CloseMidiDevice();
    EXPECT_THAT(calls, ElementsAre("Open -2"));
    EXPECT_THAT(messages, ElementsAre("Midi device -2 failed to open"));
    EXPECT_EQ(port->MidiOpened, 0);
}

TEST_F(MidiPortOrderTest, DeviceCountIsHeldAsSixteenBitSigned) {
    backend->names.assign(40000, "x"); // reads as a negative count
    EXPECT_THAT(port->ListMidiDevices(), IsEmpty());
    backend->names.assign(65539, "x"); // reads as 3
    EXPECT_EQ(port->ListMidiDevices().size(), 3u);
}

} // namespace
