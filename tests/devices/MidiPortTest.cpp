#include "devices/midi/MidiPort.h"

#include "FakeMidiOut.h"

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
    }

    std::vector<std::string> calls;
    FakeMidiOut* backend = nullptr;
    std::unique_ptr<MidiPort> port;
};

TEST_F(MidiPortOrderTest, ReopenClosesTheOpenDeviceBeforeOpeningAndSendsNothing) {
    ASSERT_TRUE(port->OpenDevice(2));
    EXPECT_TRUE(port->ReopenDevice(2));
    port->SendShortMessage(0x00643C90);
    port->CloseDevice();
    EXPECT_THAT(calls, ElementsAre("Open 2", "Close", "Open 2", "Send 3", "Close"));
}

TEST_F(MidiPortOrderTest, AfterAFailedReopenNothingIsClosedOrSent) {
    ASSERT_TRUE(port->OpenDevice(0));
    backend->openSucceeds = false;
    EXPECT_FALSE(port->ReopenDevice(0x10005)); // low 16 bits: 5
    EXPECT_EQ(port->Device(), 5);
    port->SendShortMessage(0x00643C90);
    EXPECT_FALSE(port->ReopenDevice(65535)); // -1
    EXPECT_EQ(port->Device(), -1);
    port->CloseDevice();
    EXPECT_THAT(calls, ElementsAre("Open 0", "Close", "Open 5", "Open -1"));
}

TEST_F(MidiPortOrderTest, FailedStartUpOpenClosesNothingAtShutDown) {
    backend->openSucceeds = false;
    EXPECT_FALSE(port->OpenDevice(-2));
    EXPECT_EQ(port->Device(), -2);
    port->SendShortMessage(0x00643C90);
    port->CloseDevice();
    EXPECT_THAT(calls, ElementsAre("Open -2"));
}

TEST_F(MidiPortOrderTest, DeviceCountIsHeldAsSixteenBitSigned) {
    backend->names.assign(40000, "x"); // reads as a negative count
    EXPECT_THAT(port->ListDevices(), IsEmpty());
    backend->names.assign(65539, "x"); // reads as 3
    EXPECT_EQ(port->ListDevices().size(), 3u);
}

} // namespace
