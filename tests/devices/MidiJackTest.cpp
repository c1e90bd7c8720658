#include "JackReceiver.h"
#include "devices/MidiPort.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Runs against the shared JACK server of the test fixture, with a real receiving client.
class MidiJackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rx.WaitForPort(rx.InputPortName(), 1s)); }
    void TearDown() override { port.CloseDevice(); }

    // The receiver's position in the port's device list.
    int ReceiverIndex() {
        const auto names = port.ListDevices();
        const auto it = std::find(names.begin(), names.end(), rx.InputPortName());
        return it == names.end() ? -1 : static_cast<int>(it - names.begin());
    }
    // The program's own output ports on the server.
    std::vector<std::string> OwnOutputs() const {
        std::vector<std::string> own;
        for (const auto& name : rx.MidiOutputPorts())
            if (name.starts_with("Quorvane"))
                own.push_back(name);
        return own;
    }
    void OpenReceiver() {
        const int index = ReceiverIndex();
        ASSERT_GE(index, 0);
        ASSERT_TRUE(port.OpenDevice(static_cast<std::int16_t>(index)));
        ASSERT_EQ(port.Device(), index);
    }
    // Opens the receiver's device and sends one message, which must be all that ever arrived:
    // words dropped before were not kept to go out late.
    void ExpectOnlyTheNextMessageArrives() {
        OpenReceiver();
        port.SendShortMessage(0x000005C0);
        ASSERT_TRUE(rx.WaitFor(1, 2s));
        EXPECT_THAT(rx.Bytes(), ElementsAre(Bytes{0xC0, 0x05}));
    }

    test::JackReceiver rx{"quorvane-rx"};
    MidiPort port;
};

TEST_F(MidiJackTest, ListsTheServersMidiInputsInJackOrder) {
    test::JackReceiver second{"quorvane-rx-b"};
    const auto names = port.ListDevices();
    EXPECT_EQ(names, rx.MidiInputPorts());
    EXPECT_THAT(names, Contains(rx.InputPortName()));
    EXPECT_THAT(names, Contains(second.InputPortName()));
}

TEST_F(MidiJackTest, OpensTheListedDeviceAndItsBytesArrive) {
    OpenReceiver();
    ASSERT_THAT(OwnOutputs(), ElementsAre("Quorvane:Quorvane"));
    EXPECT_TRUE(rx.IsConnected("Quorvane:Quorvane", rx.InputPortName()));

    port.SendShortMessage(0x00643C90);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    EXPECT_THAT(rx.Bytes(), ElementsAre(Bytes{0x90, 0x3C, 0x64}));
}

TEST_F(MidiJackTest, ReselectingTheOpenDeviceReopensItWithNothingSentInBetween) {
    OpenReceiver();
    port.SendShortMessage(0x00403C90);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    EXPECT_TRUE(port.ReopenDevice(port.Device()));
    // The old port was closed, not left beside the new one.
    EXPECT_THAT(OwnOutputs(), ElementsAre("Quorvane:Quorvane"));
    port.SendShortMessage(0x00003C80);
    ASSERT_TRUE(rx.WaitFor(2, 2s));
    EXPECT_THAT(rx.Bytes(), ElementsAre(Bytes{0x90, 0x3C, 0x40}, Bytes{0x80, 0x3C, 0x00}));
}

class MidiBadIndexTest : public MidiJackTest, public ::testing::WithParamInterface<int> {};

TEST_P(MidiBadIndexTest, StartUpOpenFailsWithTheMessage) {
    ASSERT_LT(port.ListDevices().size(), 7u);
    EXPECT_FALSE(port.OpenDevice(static_cast<std::int16_t>(GetParam())));
    EXPECT_EQ(port.Device(), GetParam());
    EXPECT_THAT(OwnOutputs(), IsEmpty());
    port.SendShortMessage(0x00643C90); // dropped: no device
    ExpectOnlyTheNextMessageArrives();
}

TEST_P(MidiBadIndexTest, FailedReopenLeavesNoDeviceOpen) {
    OpenReceiver();
    EXPECT_FALSE(port.ReopenDevice(GetParam()));
    EXPECT_EQ(port.Device(), GetParam());
    EXPECT_THAT(OwnOutputs(), IsEmpty()); // the previous device is not reopened
    port.SendShortMessage(0x00643C90);
    port.CloseDevice();
    // The receiver's own device works again when chosen.
    ExpectOnlyTheNextMessageArrives();
}

INSTANTIATE_TEST_SUITE_P(PastTheEndAndNegative, MidiBadIndexTest, ::testing::Values(7, -2));

TEST_F(MidiJackTest, VirtualPortIsUnlistedAndReachableByAnotherClient) {
    EXPECT_TRUE(port.ReopenDevice(65535)); // what a settings value of 65535 comes to: -1
    EXPECT_EQ(port.Device(), -1);
    ASSERT_THAT(OwnOutputs(), ElementsAre("Quorvane:Quorvane"));
    for (const auto& name : port.ListDevices())
        EXPECT_FALSE(name.starts_with("Quorvane")) << name;
    // Nothing is connected until another program connects.
    EXPECT_FALSE(rx.IsConnected("Quorvane:Quorvane", rx.InputPortName()));
    ASSERT_TRUE(rx.ConnectFrom("Quorvane:Quorvane"));
    port.SendShortMessage(0x007F07B3);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    EXPECT_THAT(rx.Bytes(), ElementsAre(Bytes{0xB3, 0x07, 0x7F}));
}

// What another program connected to the port "Quorvane" belongs to the device it was made on:
// after any change of device only the chosen one receives. Every destination's last message
// comes after all the others were sent, so one that went astray shows up, in order, before it.
TEST_F(MidiJackTest, AfterAChangeOfDeviceOnlyTheChosenOneReceives) {
    test::JackReceiver other{"quorvane-other"}; // connects itself to "Quorvane", as a patchbay
    test::JackReceiver second{"quorvane-rx-b"};
    const int first = ReceiverIndex();
    const auto names = port.ListDevices();
    const auto secondIt = std::find(names.begin(), names.end(), second.InputPortName());
    ASSERT_GE(first, 0);
    ASSERT_NE(secondIt, names.end());
    const int secondIndex = static_cast<int>(secondIt - names.begin());

    const auto note = [](std::uint8_t n) { return Bytes{0x90, n, 0x40}; };
    const auto step = [&](int device, bool otherConnects, std::uint8_t n) {
        ASSERT_TRUE(port.ReopenDevice(device)) << "device " << device;
        ASSERT_THAT(OwnOutputs(), ElementsAre("Quorvane:Quorvane"));
        ASSERT_TRUE(!otherConnects || other.ConnectFrom("Quorvane:Quorvane"));
        port.SendShortMessage(0x00400090u | std::uint32_t{n} << 8);
    };
    step(-1, true, 1);
    step(first, false, 2);
    step(-1, true, 3);
    step(first, true, 4); // connected while a device is open: still the device's, not ours
    step(secondIndex, false, 5);
    step(-1, true, 6);
    step(first, false, 7);
    step(secondIndex, false, 8);

    ASSERT_TRUE(other.WaitFor(4, 2s));
    ASSERT_TRUE(rx.WaitFor(3, 2s));
    ASSERT_TRUE(second.WaitFor(2, 2s));
    EXPECT_EQ(other.Bytes(), (std::vector{note(1), note(3), note(4), note(6)}));
    EXPECT_EQ(rx.Bytes(), (std::vector{note(2), note(4), note(7)}));
    EXPECT_EQ(second.Bytes(), (std::vector{note(5), note(8)}));
}

TEST_F(MidiJackTest, EachKindArrivesAsExactlyItsBytes) {
    OpenReceiver();
    const std::vector<std::pair<std::uint32_t, Bytes>> cases{
        {0x00403C80, {0x80, 0x3C, 0x40}}, // Note Off
        {0x00643C9F, {0x9F, 0x3C, 0x64}}, // Note On
        {0x007F07B0, {0xB0, 0x07, 0x7F}}, // Controller
        {0x00203CA1, {0xA1, 0x3C, 0x20}}, // Poly Pressure
        {0x00400CC9, {0xC9, 0x0C}},       // Program Change: the second data byte stays home
        {0x007F30D2, {0xD2, 0x30}},       // Channel Pressure
        {0x00400000 | 0xE5, {0xE5, 0x00, 0x40}},
        {0x000201F2, {0xF2, 0x01, 0x02}},
        {0x000005F3, {0xF3, 0x05}},
        {0x000000F8, {0xF8}},
    };
    std::vector<Bytes> expected;
    for (const auto& [word, bytes] : cases) {
        port.SendShortMessage(word);
        expected.push_back(bytes);
    }
    ASSERT_TRUE(rx.WaitFor(cases.size(), 2s));
    EXPECT_EQ(rx.Bytes(), expected);
}

TEST_F(MidiJackTest, BrokenWordsNeverReachTheWire) {
    OpenReceiver();
    const std::vector<std::uint32_t> broken{
        0x00643C05, // kind above 4: status below 0x80
        0x000000F0, 0x000000F7, 0x000000F4, 0x000000FD,
        0x00C83C90, // data byte 200
        0x000080C0, // Program Change to 128
    };
    // Each broken word is followed by a good one; the receiver must see only the good ones,
    // in order, and nothing in between.
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < broken.size(); ++i) {
        port.SendShortMessage(broken[i]);
        const auto note = static_cast<std::uint8_t>(0x30 + i);
        port.SendShortMessage(0x00400090u | std::uint32_t{note} << 8);
        expected.push_back({0x90, note, 0x40});
    }
    ASSERT_TRUE(rx.WaitFor(expected.size(), 2s));
    EXPECT_EQ(rx.Bytes(), expected);
}

} // namespace
