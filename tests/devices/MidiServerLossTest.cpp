#include "JackReceiver.h"
#include "JackServerFixture.h"
#include "MidiTestSupport.h"
#include "devices/midi/MidiOutChooser.h"
#include "devices/midi/MidiPort.h"
#include "devices/midi/jack/MidiOutJack.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

using namespace quorvane;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

namespace {

using test::StderrCapture;

class MidiServerLossTest : public test::JackServerFixture {};

// The ALSA probe fails on a machine without a sequencer, then JACK finds no server: the user
// is told by the program in its own words, so the libraries print nothing either.
TEST_F(MidiServerLossTest, WithNoServerEveryOpenFailsSilentlyAndNothingSentIsKept) {
    MidiPort port(test::MakeMidiOut(test::MidiService::Program));
    // As at the start-up: the early join fails as quietly, and is no reason to give up later.
    port.JoinServiceEarly();
    {
        StderrCapture err(dir / "stderr.txt");
        EXPECT_THAT(port.ListDevices(), IsEmpty());
        EXPECT_FALSE(port.OpenDevice(0));
        EXPECT_FALSE(test::Reopen(port, -1));
        EXPECT_EQ(port.Device(), -1);
        port.SendShortMessage(0x00643C90); // dropped: no device
        EXPECT_EQ(err.Text(), "");
    }
    // A server that comes later is found, and only what is sent from then on arrives: the
    // receiver is connected from the open on, so a word kept back would show before this one.
    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    test::JackReceiver rx;
    ASSERT_THAT(rx.MidiInputPorts(), ElementsAre(rx.InputPortName())); // device 0
    ASSERT_TRUE(test::Reopen(port, 0));
    port.SendShortMessage(0x000007C1);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    EXPECT_THAT(rx.Bytes(), ElementsAre(Bytes{0xC1, 0x07}));
    port.CloseDevice();
}

TEST_F(MidiServerLossTest, WithAServerOpeningSendingAndChangingDevicePrintNothing) {
    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    test::JackReceiver rx;
    StderrCapture err(dir / "stderr.txt");
    {
        MidiPort port(test::MakeMidiOut(test::MidiService::Program));
        const auto names = port.ListDevices();
        EXPECT_THAT(names, ElementsAre(rx.InputPortName()));
        EXPECT_TRUE(port.OpenDevice(-1));
        EXPECT_TRUE(test::Reopen(port, 0));
        port.SendShortMessage(0x000007C1);
        EXPECT_TRUE(rx.WaitFor(1, 2s));
        EXPECT_FALSE(test::Reopen(port, 1));
        port.CloseDevice();
    }
    EXPECT_EQ(err.Text(), "");
}

// Once the server is dead the port hands nothing more to its client, whose ring no cycle empties
// again: thousands of sends after the kill return at once. The test's timeout catches a hang.
TEST_F(MidiServerLossTest, KilledServerStopsSendingAndReselectingReopensOnceItIsBack) {
    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    // The service is watched through the port's own backend.
    auto owned = std::make_unique<MidiOutJack>();
    const MidiOutBackend& service = *owned;
    MidiPort port(std::move(owned));
    ASSERT_TRUE(port.OpenDevice(-1));
    {
        test::JackReceiver rx;
        ASSERT_TRUE(rx.ConnectFrom("Quorvane:Quorvane"));
        port.SendShortMessage(0x00643C90);
        ASSERT_TRUE(rx.WaitFor(1, 2s));

        const pid_t server = ServerPid();
        ASSERT_EQ(kill(server, SIGKILL), 0);
        ASSERT_EQ(waitpid(server, nullptr, 0), server);
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (service.Serving() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_FALSE(service.Serving()) << "the port did not hear the server's end";
    }
    for (int i = 0; i < 3500; ++i)
        port.SendShortMessage(0x00643C90u | std::uint32_t(i % 128) << 8);

    // Chosen again while the server is still gone: the open fails like any other.
    EXPECT_FALSE(test::Reopen(port, -1));
    port.SendShortMessage(0x00403C80); // dropped: no device

    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    test::JackReceiver rx;
    ASSERT_THAT(rx.MidiInputPorts(), ElementsAre(rx.InputPortName())); // device 0
    ASSERT_TRUE(test::Reopen(port, 0));
    EXPECT_TRUE(service.Serving());
    // Only this arrives, though the receiver is connected from the open on: nothing sent
    // while the server was gone was kept for the new one.
    port.SendShortMessage(0x000007C1);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    EXPECT_THAT(rx.Bytes(), ElementsAre(Bytes{0xC1, 0x07}));
    port.CloseDevice();
}

// Sends stop with the server; the port is asked for again every second while the device stays
// chosen, and once the server answers it stands again, with the connection a patchbay had made
// to it. Only what is sent from then on arrives.
TEST_F(MidiServerLossTest, TheOwnPortComesBackWithTheServerAndWhatWasConnectedToIt) {
    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    auto owned = std::make_unique<MidiOutJack>();
    const MidiOutBackend& service = *owned;
    MidiPort port(std::move(owned));
    ASSERT_TRUE(port.OpenDevice(-1));
    {
        test::JackReceiver patchbay("quorvane-patchbay");
        ASSERT_TRUE(patchbay.ConnectFrom("Quorvane:Quorvane"));
        port.SendShortMessage(0x000001C0);
        ASSERT_TRUE(patchbay.WaitFor(1, 2s));
        test::RunFor(100ms); // the event loop runs on as in the program
        ASSERT_NO_FATAL_FAILURE(KillServer());
        ASSERT_TRUE(test::RunUntil([&] { return !service.Serving(); }, 2s));
    }
    port.SendShortMessage(0x000002C0); // dropped: no server
    // Asked again at least once, in vain. The port also lets go of its dead client meanwhile,
    // which it must before the test opens one on the new server (see the next test).
    test::RunFor(1500ms);

    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    test::JackReceiver patchbay("quorvane-patchbay");
    ASSERT_TRUE(test::RunUntil(
        [&] {
            return service.Serving() &&
                   patchbay.IsConnected("Quorvane:Quorvane", patchbay.InputPortName());
        },
        5s));
    EXPECT_EQ(port.Device(), -1);
    port.SendShortMessage(0x000003C0);
    ASSERT_TRUE(patchbay.WaitFor(1, 2s));
    EXPECT_THAT(patchbay.Bytes(), ElementsAre(Bytes{0xC0, 0x03}));
    port.CloseDevice();
}

// The device comes back by the name it had, though its number has moved, and though the
// synthesizer joins the new server after the port did.
TEST_F(MidiServerLossTest, TheChosenDeviceComesBackWithTheServerByItsName) {
    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    auto owned = std::make_unique<MidiOutJack>();
    const MidiOutBackend& service = *owned;
    MidiPort port(std::move(owned));
    int device = -1;
    {
        test::JackReceiver a("quorvane-a");
        test::JackReceiver b("quorvane-b");
        test::JackReceiver synth("quorvane-synth");
        device = synth.InputDeviceNumber();
        ASSERT_EQ(device, 2);
        ASSERT_TRUE(port.OpenDevice(static_cast<std::int16_t>(device)));
        port.SendShortMessage(0x000001C0);
        ASSERT_TRUE(synth.WaitFor(1, 2s));
        ASSERT_NO_FATAL_FAILURE(KillServer());
        ASSERT_TRUE(test::RunUntil([&] { return !service.Serving(); }, 2s));
    }
    port.SendShortMessage(0x000002C0); // dropped: no server
    // The port lets go of its dead client first. Until it has, a client the test opened on a
    // new server would share libjack's state with that client, which crashes libjack (jackd2
    // 1.9.21, measured); the program has no client but the port's.
    test::RunFor(1500ms);

    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    test::JackReceiver b("quorvane-b");
    ASSERT_TRUE(test::RunUntil([&] { return service.Serving(); }, 5s));
    ASSERT_TRUE(b.WaitForPort("Quorvane:Quorvane", 1s));
    test::JackReceiver synth("quorvane-synth");
    ASSERT_EQ(synth.InputDeviceNumber(), 1);
    ASSERT_TRUE(test::RunUntil(
        [&] { return synth.IsConnected("Quorvane:Quorvane", synth.InputPortName()); }, 2s));
    EXPECT_FALSE(b.IsConnected("Quorvane:Quorvane", b.InputPortName()));
    EXPECT_EQ(port.Device(), device);
    port.SendShortMessage(0x000003C0);
    ASSERT_TRUE(synth.WaitFor(1, 2s));
    EXPECT_THAT(synth.Bytes(), ElementsAre(Bytes{0xC0, 0x03}));
    EXPECT_EQ(b.Count(), 0u);
    port.CloseDevice();
}

// The shut-down's release, right after the server was stopped under the open device and later
// (while it is asked for again), with SIGTERM and SIGKILL in turn, returns within its bound:
// the exit never waits on libjack. QUORVANE_TEST_EXIT_TRIES sets the tries (default 4); the
// longest is printed.
TEST_F(MidiServerLossTest, TheReleaseAfterTheServerWasStoppedReturnsInTime) {
    const char* tries = std::getenv("QUORVANE_TEST_EXIT_TRIES");
    const int count = tries ? std::atoi(tries) : 4;
    std::chrono::steady_clock::duration longest{};
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(Run(QUORVANE_JACKD_START));
        auto owned = std::make_unique<MidiOutJack>();
        const MidiOutBackend& service = *owned;
        auto port = std::make_unique<MidiPort>(std::move(owned));
        ASSERT_TRUE(port->OpenDevice(-1));
        {
            test::JackReceiver patchbay("quorvane-patchbay");
            ASSERT_TRUE(patchbay.ConnectFrom("Quorvane:Quorvane"));
            port->SendShortMessage(0x000001C0);
            ASSERT_TRUE(patchbay.WaitFor(1, 2s));
            const pid_t server = ServerPid();
            ASSERT_EQ(kill(server, i % 2 == 0 ? SIGTERM : SIGKILL), 0);
            ASSERT_EQ(waitpid(server, nullptr, 0), server);
            ASSERT_TRUE(test::RunUntil([&] { return !service.Serving(); }, 2s));
        }
        test::RunFor(std::chrono::milliseconds(i / 2 % 4 * 400));
        const auto start = std::chrono::steady_clock::now();
        port->CloseDevice();
        port->ReleaseService();
        port.reset();
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    std::printf("longest release after the server was stopped, of %d: %.1f ms\n", count,
                std::chrono::duration<double, std::milli>(longest).count());
    EXPECT_LT(longest, 1500ms);
}

class MidiNoServerChoiceTest : public test::JackServerFixture,
                               public ::testing::WithParamInterface<MidiSystem> {};

// No server at the start-up: a forced JACK, and auto on this machine without a sequencer, stay
// on JACK; the open fails (the user is told), and the next open joins a server started since.
TEST_P(MidiNoServerChoiceTest, JackStaysAndTheNextOpenJoinsALaterServer) {
    auto owned = std::make_unique<MidiOutChooser>(GetParam(), &AlsaCandidate, &JackCandidate);
    MidiOutChooser& chooser = *owned;
    MidiPort port(std::move(owned));
    port.JoinServiceEarly();
    EXPECT_FALSE(port.OpenDevice(0));
    const MidiOutChooser::Choice choice = chooser.Choose();
    EXPECT_EQ(choice.system, MidiSystem::Jack);
    EXPECT_EQ(choice.reason, GetParam() == MidiSystem::Auto ? MidiOutChooser::Reason::Neither
                                                            : MidiOutChooser::Reason::Asked);
    EXPECT_FALSE(choice.answered);

    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    test::JackReceiver rx;
    ASSERT_TRUE(test::Reopen(port, 0));
    port.SendShortMessage(0x000007C1);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    EXPECT_THAT(rx.Bytes(), ElementsAre(Bytes{0xC1, 0x07}));
    port.CloseDevice();
}

INSTANTIATE_TEST_SUITE_P(AutoAndJack, MidiNoServerChoiceTest,
                         ::testing::Values(MidiSystem::Auto, MidiSystem::Jack),
                         [](const auto& info) {
                             return info.param == MidiSystem::Auto ? "Auto" : "Jack";
                         });

} // namespace
