#include "Delivery.h"
#include "JackReceiver.h"
#include "MidiTestSupport.h"
#include "StallingClient.h"
#include "devices/midi/MidiPort.h"
#include "devices/midi/jack/JackClient.h"
#include "devices/midi/jack/JackLife.h"
#include "devices/midi/jack/JackMidiRing.h"
#include "devices/midi/jack/MidiOutJack.h"
#include "devices/midi/jack/PipeWireEnvironment.h"

#include <QLoggingCategory>
#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/thread.h>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unistd.h>

using namespace quorvane;
using namespace std::chrono_literals;
using test::MidiService;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Runs against the shared JACK server of the test fixture, with a real receiving client, on
// each MIDI output the program has (MidiTestSupport.h).
class MidiJackFixture : public ::testing::Test {
protected:
    explicit MidiJackFixture(MidiService service) : port(test::MakeMidiOut(service)) {}
    void SetUp() override { ASSERT_TRUE(rx.WaitForPort(rx.InputPortName(), 1s)); }
    void TearDown() override { port.CloseDevice(); }

    // The receiver's device number: its place among the server's MIDI inputs, which the port
    // lists in the same order (ListsTheServersMidiInputsInJackOrder). Asked of the server, since
    // the port lists nothing between a failed open, which closes its client, and the next open.
    int ReceiverIndex() const { return rx.InputDeviceNumber(); }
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
    MidiPort port{test::MakeMidiOut(test::MidiService::Program)};
};

class MidiJackTest : public MidiJackFixture, public ::testing::WithParamInterface<MidiService> {
protected:
    MidiJackTest() : MidiJackFixture(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Services, MidiJackTest,
                         ::testing::Values(MidiService::Program, MidiService::RtMidiOnJack),
                         [](const auto& info) { return test::ServiceName(info.param); });

TEST_P(MidiJackTest, ListsTheServersMidiInputsInJackOrder) {
    test::JackReceiver second{"quorvane-rx-b"};
    const auto names = port.ListDevices();
    EXPECT_EQ(names, rx.MidiInputPorts());
    EXPECT_THAT(names, Contains(rx.InputPortName()));
    EXPECT_THAT(names, Contains(second.InputPortName()));
}

TEST_P(MidiJackTest, OpensTheListedDeviceAndItsBytesArrive) {
    OpenReceiver();
    ASSERT_THAT(OwnOutputs(), ElementsAre("Quorvane:Quorvane"));
    EXPECT_TRUE(rx.IsConnected("Quorvane:Quorvane", rx.InputPortName()));

    port.SendShortMessage(0x00643C90);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    EXPECT_THAT(rx.Bytes(), ElementsAre(Bytes{0x90, 0x3C, 0x64}));
}

TEST_P(MidiJackTest, ReselectingTheOpenDeviceReopensItWithNothingSentInBetween) {
    OpenReceiver();
    port.SendShortMessage(0x00403C90);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    EXPECT_TRUE(test::Reopen(port, port.Device()));
    // The old port was closed, not left beside the new one.
    EXPECT_THAT(OwnOutputs(), ElementsAre("Quorvane:Quorvane"));
    port.SendShortMessage(0x00003C80);
    ASSERT_TRUE(rx.WaitFor(2, 2s));
    EXPECT_THAT(rx.Bytes(), ElementsAre(Bytes{0x90, 0x3C, 0x40}, Bytes{0x80, 0x3C, 0x00}));
}

// The pedal thread and the GUI thread send at once: every message arrives once, with nothing
// torn, and each thread's in the order it sent them. In rounds that both threads begin together,
// each small enough for one cycle's buffer (RtMidi's JACK output drops what a cycle cannot take).
// So a cycle the server breaks (an xrun the receiver misses a cycle in) takes a whole round: that
// is told as the server's loss and skips the test, whatever else the program lost fails it.
TEST_P(MidiJackTest, TwoThreadsSendingAtOnceLoseNothingAndKeepTheirOrder) {
    OpenReceiver();
    constexpr int kRounds = 8;
    constexpr int kEachRound = 250;
    constexpr std::uint8_t kStatus[2] = {0x90, 0x91};
    // Each thread's messages carry their number, so that each thread's order shows.
    const auto numbered = [](std::uint8_t status, int i) {
        return Bytes{status, static_cast<std::uint8_t>(i & 0x7F),
                     static_cast<std::uint8_t>(i >> 7 & 0x7F)};
    };
    std::barrier together(3);
    const auto send = [&](std::uint8_t status) {
        for (int round = 0, i = 0; round < kRounds; ++round) {
            together.arrive_and_wait();
            for (int end = i + kEachRound; i < end; ++i) {
                const Bytes m = numbered(status, i);
                EXPECT_TRUE(port.SendShortMessage(std::uint32_t{m[0]} | std::uint32_t{m[1]} << 8 |
                                                      std::uint32_t{m[2]} << 16,
                                                  std::nullopt, MessageRole::OwedRelease));
            }
            together.arrive_and_wait();
        }
    };
    std::thread pedals(send, kStatus[0]);
    std::thread window(send, kStatus[1]);
    // A round is in once the last message of each thread came; one the server lost is waited
    // for in vain, and told apart below. Every round is gone through, so that both threads end.
    // The rounds not in within the bound, with what of their ends was missing then:
    std::vector<std::pair<int, std::vector<Bytes>>> late;
    for (int round = 0; round < kRounds; ++round) {
        together.arrive_and_wait();
        together.arrive_and_wait();
        const int last = kEachRound * (round + 1) - 1;
        const std::vector<Bytes> ends{numbered(kStatus[0], last), numbered(kStatus[1], last)};
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        std::size_t seen = 0;
        for (std::vector<Bytes> missing = ends; !missing.empty();) {
            const auto got = rx.Bytes();
            for (; seen < got.size(); ++seen)
                std::erase(missing, got[seen]);
            if (std::chrono::steady_clock::now() >= deadline) {
                late.emplace_back(round, missing);
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    pedals.join();
    window.join();
    test::RunFor(50ms);

    const auto got = rx.Messages();
    const auto cycles = rx.Cycles();
    const std::vector<std::string> own = OwnOutputs();
    std::string state = std::to_string(got.size()) + " of " +
                        std::to_string(2 * kRounds * kEachRound) + " arrived; the receiver saw " +
                        std::to_string(rx.Xruns()) + " xrun(s), missed " +
                        std::to_string(rx.CyclesMissed()) + " cycle(s), was handed " +
                        std::to_string(rx.CyclesRepeated()) + " again, could not read " +
                        std::to_string(rx.EventsUnread()) + " event(s); the output's port " +
                        (own.empty()                                       ? "is gone"
                         : rx.IsConnected(own.front(), rx.InputPortName()) ? "is connected"
                                                                           : "is not connected");
    // The cycles each round came in: one, or two where the senders straddled a cycle's start.
    std::set<std::uint32_t> spans[kRounds];
    for (const test::ReceivedMessage& m : got)
        if (m.bytes.size() == 3)
            spans[std::min((m.bytes[1] | m.bytes[2] << 7) / kEachRound, kRounds - 1)].insert(
                m.frame - m.offset);
    state += "; cycles a round came in:";
    for (const auto& span : spans)
        (state += ' ') += std::to_string(span.size());
    for (const auto& [round, missing] : late) {
        state += "; round " + std::to_string(round) + " not in within 5 s";
        // Lost, not late: what was missing then is missing still.
        EXPECT_TRUE(std::any_of(missing.begin(), missing.end(),
                                [&](const Bytes& end) {
                                    return std::none_of(got.begin(), got.end(),
                                                        [&](const test::ReceivedMessage& m) {
                                                            return m.bytes == end;
                                                        });
                                }))
            << "round " << round << " came after 5 s";
    }

    std::size_t torn = 0;
    std::vector<test::ReceivedMessage> mine[2];
    for (const test::ReceivedMessage& m : got) {
        const auto thread =
            std::find(std::begin(kStatus), std::end(kStatus), m.bytes.empty() ? 0 : m.bytes[0]) -
            std::begin(kStatus);
        if (m.bytes.size() != 3 || thread == 2)
            ++torn;
        else
            mine[thread].push_back(m);
    }
    EXPECT_EQ(torn, 0u) << state;
    std::size_t byServer = 0;
    std::string losses;
    for (int thread = 0; thread < 2; ++thread) {
        std::vector<Bytes> sent;
        for (int i = 0; i < kRounds * kEachRound; ++i)
            sent.push_back(numbered(kStatus[thread], i));
        const test::Delivery d =
            test::AccountDelivery(sent, mine[thread], cycles, rx.PeriodFrames());
        // Out of order shows as one lost where it belonged and one wrong where it came.
        EXPECT_EQ(d.wrong, 0u) << "thread " << thread << ": " << state;
        EXPECT_THAT(d.lost, IsEmpty()) << "thread " << thread << ": " << state;
        byServer += d.lostByServer.size();
        for (const test::Delivery::ServerLoss& loss : d.lostByServer)
            if (losses.find(std::to_string(loss.cycle)) == std::string::npos)
                ((losses += ' ') += std::to_string(loss.cycle)) +=
                    loss.missed ? " (missed)" : " (unread)";
    }
    // Every round fits one cycle's buffer, so a cycle the server broke takes a whole round with
    // it: JACK's loss, not the output's, which then goes on sending.
    if (byServer > 0 && !HasFailure())
        GTEST_SKIP() << byServer << " message(s) lost by the JACK server in cycle(s) starting at"
                     << losses << ": " << state;
}

class MidiBadIndexTest : public MidiJackFixture,
                         public ::testing::WithParamInterface<std::tuple<MidiService, int>> {
protected:
    MidiBadIndexTest() : MidiJackFixture(std::get<0>(GetParam())) {}
    int Index() const { return std::get<1>(GetParam()); }
};

TEST_P(MidiBadIndexTest, StartUpOpenFailsWithTheMessage) {
    ASSERT_LT(port.ListDevices().size(), 7u);
    EXPECT_FALSE(port.OpenDevice(static_cast<std::int16_t>(Index())));
    EXPECT_EQ(port.Device(), Index());
    EXPECT_THAT(OwnOutputs(), IsEmpty());
    port.SendShortMessage(0x00643C90); // dropped: no device
    ExpectOnlyTheNextMessageArrives();
}

TEST_P(MidiBadIndexTest, FailedReopenLeavesNoDeviceOpen) {
    OpenReceiver();
    EXPECT_FALSE(test::Reopen(port, Index()));
    EXPECT_EQ(port.Device(), Index());
    EXPECT_THAT(OwnOutputs(), IsEmpty()); // the previous device is not reopened
    port.SendShortMessage(0x00643C90);
    port.CloseDevice();
    // The receiver's own device works again when chosen.
    ExpectOnlyTheNextMessageArrives();
}

INSTANTIATE_TEST_SUITE_P(PastTheEndAndNegative, MidiBadIndexTest,
                         ::testing::Combine(::testing::Values(MidiService::Program,
                                                              MidiService::RtMidiOnJack),
                                            ::testing::Values(7, -2)),
                         [](const auto& info) {
                             const int index = std::get<1>(info.param);
                             return test::ServiceName(std::get<0>(info.param)) + "_" +
                                    (index < 0 ? "minus" + std::to_string(-index)
                                               : std::to_string(index));
                         });

TEST_P(MidiJackTest, VirtualPortIsUnlistedAndReachableByAnotherClient) {
    EXPECT_TRUE(test::Reopen(port, 65535)); // what a settings value of 65535 comes to: -1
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
TEST_P(MidiJackTest, AfterAChangeOfDeviceOnlyTheChosenOneReceives) {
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
        ASSERT_TRUE(test::Reopen(port, device)) << "device " << device;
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

    other.WaitFor(4, 2s);
    rx.WaitFor(3, 2s);
    second.WaitFor(2, 2s);
    EXPECT_EQ(other.Bytes(), (std::vector{note(1), note(3), note(4), note(6)}));
    EXPECT_EQ(rx.Bytes(), (std::vector{note(2), note(4), note(7)}));
    EXPECT_EQ(second.Bytes(), (std::vector{note(5), note(8)}));
}

TEST_P(MidiJackTest, EachKindArrivesAsExactlyItsBytes) {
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

TEST_P(MidiJackTest, BrokenWordsNeverReachTheWire) {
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

// JACK names a client that finds its name taken "name-01": the port then is
// "Quorvane-01:Quorvane", the name patchbay setups saved with it hold.
TEST_P(MidiJackTest, WithTheClientNameTakenThePortTakesTheNameJackGives) {
    test::JackReceiver squatter{"Quorvane"};
    ASSERT_EQ(squatter.ClientName(), "Quorvane");
    ASSERT_TRUE(port.OpenDevice(-1));
    EXPECT_THAT(OwnOutputs(), ElementsAre("Quorvane-01:Quorvane"));
}

// Every keystroke in the device box re-opens -1: what a patchbay connected stays connected.
TEST_P(MidiJackTest, ReopeningTheOwnPortKeepsWhatAPatchbayConnectedToIt) {
    ASSERT_TRUE(port.OpenDevice(-1));
    test::JackReceiver patchbay{"quorvane-patchbay"}; // connects itself, as a patchbay does
    ASSERT_TRUE(patchbay.ConnectFrom("Quorvane:Quorvane"));
    std::vector<Bytes> expected;
    for (std::uint8_t n = 1; n <= 5; ++n) {
        ASSERT_TRUE(test::Reopen(port, -1));
        EXPECT_TRUE(patchbay.IsConnected("Quorvane:Quorvane", patchbay.InputPortName()));
        port.SendShortMessage(0x00400090u | std::uint32_t{n} << 8);
        expected.push_back({0x90, n, 0x40});
    }
    ASSERT_TRUE(patchbay.WaitFor(expected.size(), 2s));
    EXPECT_EQ(patchbay.Bytes(), expected);
    EXPECT_EQ(rx.Count(), 0u);
}

// A device number means the place in the list when it is opened: once the list has moved, the
// same number opened again is whatever stands there now, as when it was first opened.
TEST_P(MidiJackTest, ReopeningANumberWhoseEntryMovedOpensWhatStandsThereNow) {
    auto gone = std::make_unique<test::JackReceiver>("quorvane-gone");
    test::JackReceiver moved{"quorvane-moved"};
    test::JackReceiver next{"quorvane-next"};
    const int device = moved.InputDeviceNumber();
    ASSERT_TRUE(port.OpenDevice(static_cast<std::int16_t>(device)));
    gone.reset();
    ASSERT_EQ(next.InputDeviceNumber(), device);
    ASSERT_TRUE(test::Reopen(port, device));
    EXPECT_TRUE(next.IsConnected("Quorvane:Quorvane", next.InputPortName()));
    EXPECT_FALSE(moved.IsConnected("Quorvane:Quorvane", moved.InputPortName()));
    port.SendShortMessage(0x000004C0);
    ASSERT_TRUE(next.WaitFor(1, 2s));
    EXPECT_EQ(moved.Count(), 0u);
}

// The program's own JACK output alone: one client, messages at their frames, destinations that
// come back connected again.
class MidiJackOwnClientTest : public MidiJackFixture {
protected:
    MidiJackOwnClientTest() : MidiJackFixture(MidiService::Program) {}

    static MessageTime At(std::int64_t monotonicNs) {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(monotonicNs));
    }
    static std::uint32_t Note(std::size_t i) {
        return 0x00000090u | std::uint32_t(i % 128) << 8 | std::uint32_t(i / 128 % 128) << 16;
    }
    static Bytes NoteBytes(std::size_t i) {
        return {0x90, static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>(i / 128 % 128)};
    }
    // Waits for a cycle after the one the last call found, until it has come at least `from`
    // frames and less than `to`, so that what is sent now is handed over long before the next
    // cycle starts.
    bool WaitForCyclePosition(std::uint32_t from, std::uint32_t to) {
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::uint32_t cycle = rx.CycleStartFrame();
            const std::int32_t at = rx.FramesSinceCycleStart();
            if (at >= static_cast<std::int32_t>(from) && at < static_cast<std::int32_t>(to) &&
                (!lastCycle_ || cycle != *lastCycle_) && rx.CycleStartFrame() == cycle) {
                lastCycle_ = cycle;
                return true;
            }
            std::this_thread::sleep_for(20us);
        }
        return false;
    }
    // What was sent, and every frame the test reckoned, before now was done within the cycle
    // the last WaitForCyclePosition() found: the server had not begun the next one, so the
    // output took it in that next cycle, on the frame clock of this one. A test thread held up
    // past the cycle's end (a loaded machine) has nothing to tell about placement, and its
    // round is made again.
    bool StillInThatCycle() const {
        const std::int64_t doneNs = test::MonotonicNs();
        if (!lastCycle_)
            return false;
        const auto next = rx.CycleBeganAt(*lastCycle_ + rx.PeriodFrames(), 1s);
        return next && doneNs < *next;
    }
    // Sends `word` at `moment` and reckons its due frame as the output does, one period after the
    // moment's frame on the receiver's clock, just before and just after the hand-over: the
    // output reckons in between. The frame clock runs at the server's measured rate, not quite
    // the nominal one that ages are counted in, so a test thread held up there finds the two
    // apart, and the round has nothing to tell (nothing returned).
    std::optional<std::uint32_t> SendAt(std::uint32_t word, std::int64_t moment) {
        const std::uint32_t before = rx.FrameAt(moment);
        port.SendShortMessage(word, At(moment), MessageRole::Press);
        const std::uint32_t after = rx.FrameAt(moment);
        if (std::abs(Diff(after, before)) > 1)
            return std::nullopt;
        return after + rx.PeriodFrames();
    }
    static std::int32_t Diff(std::uint32_t a, std::uint32_t b) {
        return static_cast<std::int32_t>(a - b);
    }
    // Opens the receiver's device and waits until a message goes through: from then on the new
    // connection is in the server's graph.
    void OpenReceiverAndWaitForTheRoute() {
        OpenReceiver();
        port.SendShortMessage(0x000000F8);
        ASSERT_TRUE(rx.WaitFor(1, 2s));
        rx.Clear();
    }
    // How often the output's client joined the server since the receiver did.
    long OwnClientJoins() const {
        const auto names = rx.ClientsJoined();
        return static_cast<long>(std::count(names.begin(), names.end(), std::string("Quorvane")));
    }
    // Rounds for placement tests: `wanted` in which the hand-over stayed in its cycle, of 5 times
    // as many at most.
    template <class Round> void PlaceRounds(int wanted, Round round) {
        int done = 0;
        for (int tries = 0; done < wanted && tries < 5 * wanted; ++tries)
            done += round() ? 1 : 0;
        EXPECT_EQ(done, wanted) << "the test thread kept missing its cycle";
    }

private:
    std::optional<std::uint32_t> lastCycle_;
};

// A change of device moves the port's connections; only a failed open lets the client go, and
// its port with it.
TEST_F(MidiJackOwnClientTest, OneClientServesTheListTheOpensAndTheChanges) {
    test::JackReceiver second{"quorvane-rx-b"};
    const int first = ReceiverIndex();
    ASSERT_GE(first, 0);
    ASSERT_TRUE(port.OpenDevice(-1));
    ASSERT_TRUE(test::Reopen(port, first));
    ASSERT_TRUE(test::Reopen(port, second.InputDeviceNumber()));
    ASSERT_TRUE(test::Reopen(port, -1));
    ASSERT_TRUE(test::Reopen(port, first));
    port.SendShortMessage(0x000005C0);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    const auto ours = [&] {
        std::vector<std::string> names;
        for (const auto& name : rx.ClientsJoined())
            if (name.starts_with("Quorvane"))
                names.push_back(name);
        return names;
    };
    EXPECT_THAT(ours(), ElementsAre("Quorvane"));
    ASSERT_FALSE(test::Reopen(port, 7));
    EXPECT_THAT(OwnOutputs(), IsEmpty());
    ASSERT_TRUE(test::Reopen(port, first));
    EXPECT_THAT(ours(), ElementsAre("Quorvane", "Quorvane"));
}

// What reached Qt's message handler from the program's categories; a handler gets no context.
std::vector<std::string>* collected = nullptr;

void Collect(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (collected && context.category &&
        std::string_view(context.category).starts_with("quorvane."))
        collected->push_back(text.toStdString());
}

// A change of device waits for what was sent before to go out, and for the new route to be in
// force, each only until it is so: a few cycles, not the bounds kept for a server that stalls
// (which would each be logged).
TEST_F(MidiJackOwnClientTest, AChangeOfDeviceEndsWhenItsWaitsAreOverNotAtTheirBounds) {
    test::JackReceiver second{"quorvane-rx-b"};
    ASSERT_NO_FATAL_FAILURE(OpenReceiverAndWaitForTheRoute());
    std::vector<std::string> log;
    QLoggingCategory::setFilterRules("quorvane.*=true");
    collected = &log;
    const QtMessageHandler previous = qInstallMessageHandler(&Collect);
    constexpr std::size_t kSent = 50;
    for (std::size_t i = 0; i < kSent; ++i)
        port.SendShortMessage(Note(i));
    const std::uint32_t before = rx.FrameAt(test::MonotonicNs());
    const bool opened = test::Reopen(port, second.InputDeviceNumber());
    const std::uint32_t after = rx.FrameAt(test::MonotonicNs());
    qInstallMessageHandler(previous);
    collected = nullptr;
    QLoggingCategory::setFilterRules({});
    ASSERT_TRUE(opened);
    EXPECT_EQ(rx.Count(), kSent) << "what was sent before went to the device of before";
    // The drain's bound alone is some 47 cycles here, the route's some 37.
    EXPECT_LT((after - before) / rx.PeriodFrames(), 30u)
        << "the change took " << (after - before) << " frames";
    for (const std::string& line : log)
        EXPECT_EQ(line.find(" within "), std::string::npos) << line;
}

// The pedal thread stays below the thread that puts messages on the wire: the port tells that
// thread's realtime priority while its client serves, what JACK gives its clients' process
// threads, and none once it has gone.
TEST_F(MidiJackOwnClientTest, TellsTheRealtimePriorityOfTheProcessThreadWhileItServes) {
    jack_client_t* probe = jack_client_open("quorvane-probe", JackNoStartServer, nullptr);
    ASSERT_NE(probe, nullptr);
    const bool realtime = jack_is_realtime(probe) != 0;
    const int priority = jack_client_real_time_priority(probe);
    jack_client_close(probe);
    EXPECT_EQ(port.RealtimePriority(), std::nullopt) << "no client yet";
    ASSERT_NO_FATAL_FAILURE(OpenReceiverAndWaitForTheRoute());
    if (realtime)
        EXPECT_EQ(port.RealtimePriority(), priority);
    else
        EXPECT_EQ(port.RealtimePriority(), std::nullopt);
    port.CloseDevice();
    port.ReleaseService();
    EXPECT_EQ(port.RealtimePriority(), std::nullopt);
}

// On jackd nothing is asked, whatever jack_latency says: the environment is left as it is, the
// server keeps its period, and the output tells it as the server's own.
TEST(MidiJackPeriodTest, OnJackdNothingIsAsked) {
    const char* before = std::getenv("PIPEWIRE_PROPS");
    const std::string propsBefore = before ? before : "(none)";
    const auto environment = PipeWireEnvironment::Install();
    EXPECT_EQ(environment, nullptr);
    const char* after = std::getenv("PIPEWIRE_PROPS");
    EXPECT_EQ(after ? after : "(none)", propsBefore);

    test::JackReceiver rx("quorvane-rx-period");
    const std::uint32_t period = rx.PeriodFrames();
    auto owned = std::make_unique<MidiOutJack>(JackPeriodNeed(period == 32 ? 64 : 32, environment));
    MidiOutJack& output = *owned;
    MidiPort port(std::move(owned));
    ASSERT_TRUE(port.OpenDevice(static_cast<std::int16_t>(rx.InputDeviceNumber())));
    const std::optional<JackPeriod> told = output.Period(2s);
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->asked, 0u);
    EXPECT_EQ(told->frames, period);
    EXPECT_THAT(told->why, ::testing::HasSubstr("jackd"));
    EXPECT_EQ(rx.PeriodFrames(), period);
    port.ReleaseService();
    EXPECT_EQ(rx.PeriodFrames(), period);
}

// The CPU time, in ns, of this process's threads of the given name together, and whether there
// is one.
std::optional<std::int64_t> ThreadsCpuNs(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return std::nullopt;
    std::optional<std::int64_t> found;
    while (const dirent* task = readdir(tasks)) {
        const std::string dir = std::string("/proc/self/task/") + task->d_name;
        std::ifstream comm(dir + "/comm");
        std::string named;
        long long onCpu = 0;
        if (std::getline(comm, named) && named == name &&
            (std::ifstream(dir + "/schedstat") >> onCpu))
            found = found.value_or(0) + onCpu;
    }
    closedir(tasks);
    return found;
}

// With nothing asked of it, the output's worker sleeps until its next look: a worker that woke
// again and again for nothing would take a core from the synthesizer beside it. The threads
// libjack starts from the worker take its name too, the process thread among them, whose
// cycles cost well below the bound.
TEST_F(MidiJackOwnClientTest, TheWorkerSleepsWhileNothingIsAsked) {
    ASSERT_NO_FATAL_FAILURE(OpenReceiverAndWaitForTheRoute());
    const std::optional<std::int64_t> before = ThreadsCpuNs("jack-worker");
    ASSERT_TRUE(before) << "no thread \"jack-worker\"";
    test::RunFor(500ms);
    const std::optional<std::int64_t> after = ThreadsCpuNs("jack-worker");
    ASSERT_TRUE(after);
    // Its looks cost microseconds each; one that spins takes whatever the machine gives it.
    EXPECT_LT(*after - *before, 50'000'000) << "ns of CPU in 500 ms";
}

// The start-up joins JACK while it builds its window: the client is on the server before
// anything is asked of the port, and the first use takes that client rather than a second one.
TEST_F(MidiJackOwnClientTest, AnEarlyJoinIsTheClientTheFirstUseTakes) {
    const auto joined = [&] {
        const auto names = rx.ClientsJoined();
        return std::count_if(names.begin(), names.end(),
                             [](const std::string& n) { return n.starts_with("Quorvane"); });
    };
    port.JoinServiceEarly();
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (joined() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(joined(), 1);
    ExpectOnlyTheNextMessageArrives();
    EXPECT_EQ(joined(), 1);
}

// The server reporting a client not finished right after a destination came back and was
// connected again (the sign that libjack cannot wake it, seen after server restarts) makes the
// output join anew, connected again to its device by name; nothing handed over is lost or
// doubled, and what is sent then arrives.
TEST_F(MidiJackOwnClientTest, AClientNotFinishedRightAfterADestinationCameBackMakesTheClientAnew) {
    auto synth = std::make_unique<test::JackReceiver>("quorvane-synth");
    const std::string input = synth->InputPortName();
    ASSERT_TRUE(port.OpenDevice(static_cast<std::int16_t>(synth->InputDeviceNumber())));
    synth.reset();
    test::StallingClient stalling;
    synth = std::make_unique<test::JackReceiver>("quorvane-synth");
    ASSERT_TRUE(test::RunUntil([&] { return rx.IsConnected("Quorvane:Quorvane", input); }, 2s));
    ASSERT_EQ(OwnClientJoins(), 1);
    constexpr std::size_t kBurst = 2000;
    for (std::size_t i = 0; i < kBurst; ++i)
        port.SendShortMessage(Note(i));
    stalling.Stall(40ms);
    ASSERT_TRUE(test::RunUntil(
        [&] { return OwnClientJoins() >= 2 && rx.IsConnected("Quorvane:Quorvane", input); }, 3s));
    port.SendShortMessage(Note(kBurst));
    ASSERT_TRUE(synth->WaitFor(kBurst + 1, 2s));
    test::RunFor(100ms);
    const auto got = synth->Bytes();
    ASSERT_EQ(got.size(), kBurst + 1);
    for (std::size_t i = 0; i <= kBurst; ++i)
        ASSERT_EQ(got[i], NoteBytes(i)) << "message " << i;
}

// The new client is connected as the old one was: a connection the user took away after the
// destination came back stays away through the rejoin.
TEST_F(MidiJackOwnClientTest, AConnectionTheUserTookAwayStaysAwayThroughARejoin) {
    auto synth = std::make_unique<test::JackReceiver>("quorvane-synth");
    const std::string input = synth->InputPortName();
    ASSERT_TRUE(port.OpenDevice(static_cast<std::int16_t>(synth->InputDeviceNumber())));
    synth.reset();
    test::StallingClient stalling;
    synth = std::make_unique<test::JackReceiver>("quorvane-synth");
    ASSERT_TRUE(test::RunUntil([&] { return rx.IsConnected("Quorvane:Quorvane", input); }, 2s));
    ASSERT_TRUE(rx.ConnectFrom("Quorvane:Quorvane")); // a patchbay's, kept
    ASSERT_TRUE(synth->Disconnect("Quorvane:Quorvane", input));
    test::RunFor(50ms);
    stalling.Stall(40ms);
    ASSERT_TRUE(test::RunUntil(
        [&] {
            return OwnClientJoins() >= 2 && rx.IsConnected("Quorvane:Quorvane", rx.InputPortName());
        },
        3s));
    test::RunFor(200ms);
    EXPECT_FALSE(rx.IsConnected("Quorvane:Quorvane", input));
    EXPECT_EQ(port.Device(), synth->InputDeviceNumber());
}

// A device the user opens is not watched: a client not finished right after it (a loaded
// machine) leaves the output's client as it is.
TEST_F(MidiJackOwnClientTest, AClientNotFinishedAfterAnOpenChangesNothing) {
    test::StallingClient stalling;
    OpenReceiver();
    stalling.Stall(40ms);
    test::RunFor(1200ms);
    port.SendShortMessage(0x000005C0);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    EXPECT_THAT(rx.Bytes(), ElementsAre(Bytes{0xC0, 0x05}));
    EXPECT_EQ(OwnClientJoins(), 1);
}

// Ordinary clients that join and leave (jack_lsp, as scripts and patchbays run it) are no sign
// against the output: it keeps its client, and everything sent meanwhile arrives.
// QUORVANE_TEST_CHURN_SECONDS sets how long (default 3).
TEST_F(MidiJackOwnClientTest, ClientsThatComeAndGoChangeNothing) {
    const char* seconds = std::getenv("QUORVANE_TEST_CHURN_SECONDS");
    const auto churn = std::chrono::seconds(seconds ? std::atoi(seconds) : 3);
    OpenReceiver();
    std::size_t sent = 0;
    int lsps = 0;
    for (const auto end = std::chrono::steady_clock::now() + churn;
         std::chrono::steady_clock::now() < end;) {
        ASSERT_EQ(std::system("jack_lsp >/dev/null 2>&1"), 0);
        ++lsps;
        port.SendShortMessage(Note(sent++));
        test::RunFor(5ms);
    }
    ASSERT_TRUE(rx.WaitFor(sent, 2s));
    test::RunFor(100ms);
    const auto got = rx.Bytes();
    ASSERT_EQ(got.size(), sent);
    for (std::size_t i = 0; i < sent; ++i)
        ASSERT_EQ(got[i], NoteBytes(i)) << "message " << i;
    const long joins = OwnClientJoins();
    EXPECT_EQ(joins, 1) << "after " << lsps << " runs of jack_lsp";
    std::printf("%d runs of jack_lsp in %lld s; %zu messages sent, %zu arrived in order; the "
                "output's client joined %ld time(s)\n",
                lsps, static_cast<long long>(churn.count()), sent, got.size(), joins);
}

// At the shut-down what was sent reaches the wire before the client goes; afterwards the port
// opens and lists nothing.
TEST_F(MidiJackOwnClientTest, TheReleaseSendsWhatWasHandedOverThenLeaves) {
    OpenReceiver();
    for (std::size_t i = 0; i < 100; ++i)
        port.SendShortMessage(Note(i));
    port.CloseDevice();
    port.ReleaseService();
    EXPECT_EQ(rx.Count(), 100u);
    EXPECT_THAT(OwnOutputs(), IsEmpty());
    EXPECT_FALSE(port.OpenDevice(-1));
    EXPECT_THAT(port.ListDevices(), IsEmpty());
    EXPECT_THAT(OwnOutputs(), IsEmpty());
}

// What one client had not sent when the ring was taken from it goes out on the next one, in
// order: a rejoin loses nothing that was handed over, and no two clients read the ring at once.
TEST(JackClientTest, WhatAHeldClientHadNotSentGoesOutOnTheNext) {
    test::JackReceiver rx{"quorvane-rx"};
    const std::vector<Bytes> notes{{0x90, 1, 0x40}, {0x90, 2, 0x40}, {0xC0, 3}};
    const auto link = std::make_shared<JackClient::Link>();
    const auto now = std::chrono::steady_clock::now();
    {
        const auto first = JackClient::Open(link, 1);
        ASSERT_TRUE(first);
        ASSERT_TRUE(first->ConnectTo(rx.InputPortName()));
        ASSERT_TRUE(link->gate.Hand(0, 1s)); // held: nobody reads
        for (const Bytes& note : notes)
            ASSERT_TRUE(link->ring.Push(note, std::nullopt, MessageRole::OwedRelease, now));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(rx.Count(), 0u);
        EXPECT_EQ(link->ring.Taken(), 0u);
        ASSERT_TRUE(first->Close(0ms));
    }
    const auto second = JackClient::Open(link, 2);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->ConnectTo(rx.InputPortName()));
    ASSERT_TRUE(link->gate.Hand(2, 1s));
    ASSERT_TRUE(rx.WaitFor(notes.size(), 2s));
    EXPECT_EQ(rx.Bytes(), notes);
}

// A pedal's message goes out one period after the pedal's moment, at its place in the cycle,
// so the period adds no jitter: four moments within one cycle land in the next one, each at
// its own frame.
TEST_F(MidiJackOwnClientTest, ATimedMessageLandsOnePeriodAfterItsMomentAtItsFrame) {
    ASSERT_NO_FATAL_FAILURE(OpenReceiverAndWaitForTheRoute());
    const std::uint32_t period = rx.PeriodFrames();
    const std::int64_t frameNs = rx.PeriodNs() / period;
    std::vector<std::uint32_t> expected;
    std::vector<bool> placed; // handed over within its cycle: its frame tells
    PlaceRounds(20, [&] {
        if (!WaitForCyclePosition(period / 4, period / 2))
            return false;
        const std::int64_t now = test::MonotonicNs();
        const std::int64_t sinceStartNs =
            std::int64_t{std::max(rx.FramesSinceCycleStart(), 0)} * frameNs;
        bool reckoned = true;
        std::vector<std::optional<std::uint32_t>> due;
        for (std::int64_t k = 3; k >= 0; --k) {
            due.push_back(SendAt(Note(expected.size() + due.size()), now - k * sinceStartNs / 4));
            reckoned = reckoned && due.back();
        }
        const bool inTime = StillInThatCycle();
        for (const auto& frame : due) {
            expected.push_back(frame.value_or(0));
            placed.push_back(inTime && frame);
        }
        return inTime && reckoned;
    });
    ASSERT_TRUE(rx.WaitFor(expected.size(), 2s));
    const auto got = rx.Messages();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, NoteBytes(i));
        if (placed[i]) {
            EXPECT_LE(std::abs(Diff(got[i].frame, expected[i])), 1)
                << "message " << i << " at frame " << got[i].frame << ", due at " << expected[i];
        }
    }
}

// A message already late, and one without a time (the test button), go at the start of the
// next cycle; one sent with them for now lands a period on.
TEST_F(MidiJackOwnClientTest, LateAndUntimedMessagesGoAtTheStartOfTheNextCycle) {
    ASSERT_NO_FATAL_FAILURE(OpenReceiverAndWaitForTheRoute());
    const std::uint32_t period = rx.PeriodFrames();
    PlaceRounds(10, [&] {
        rx.Clear();
        if (!WaitForCyclePosition(period / 4, period / 2))
            return false;
        const std::int64_t now = test::MonotonicNs();
        const std::uint32_t frameNow = rx.FrameAt(now);
        port.SendShortMessage(Note(1), At(now - 3 * rx.PeriodNs()), MessageRole::Press);
        port.SendShortMessage(Note(2));
        const auto due = SendAt(Note(3), now);
        const bool inTime = StillInThatCycle();
        if (!rx.WaitFor(3, 2s)) {
            ADD_FAILURE() << "the messages did not arrive";
            return false;
        }
        if (!inTime || !due)
            return false;
        const auto got = rx.Messages();
        EXPECT_EQ(got[0].bytes, NoteBytes(1));
        EXPECT_EQ(got[1].bytes, NoteBytes(2));
        EXPECT_EQ(got[2].bytes, NoteBytes(3));
        EXPECT_EQ(got[0].offset, 0u);
        EXPECT_EQ(got[1].frame, got[0].frame);
        EXPECT_GT(Diff(got[0].frame, frameNow), 0);
        EXPECT_LE(Diff(got[0].frame, frameNow), static_cast<std::int32_t>(period));
        EXPECT_LE(std::abs(Diff(got[2].frame, *due)), 1);
        return true;
    });
}

// Messages leave in the order they came; a message whose moment is earlier than the one
// before it goes at that one's frame, never before it.
TEST_F(MidiJackOwnClientTest, OrderWinsOverAnEarlierMoment) {
    ASSERT_NO_FATAL_FAILURE(OpenReceiverAndWaitForTheRoute());
    const std::uint32_t period = rx.PeriodFrames();
    PlaceRounds(10, [&] {
        rx.Clear();
        if (!WaitForCyclePosition(period / 2, 3 * period / 4))
            return false;
        const std::int64_t now = test::MonotonicNs();
        const auto due = SendAt(Note(1), now);
        port.SendShortMessage(Note(2), At(now - rx.PeriodNs() / 4), MessageRole::Press);
        const bool inTime = StillInThatCycle();
        if (!rx.WaitFor(2, 2s)) {
            ADD_FAILURE() << "the messages did not arrive";
            return false;
        }
        if (!inTime || !due)
            return false;
        const auto got = rx.Messages();
        EXPECT_EQ(got[0].bytes, NoteBytes(1));
        EXPECT_EQ(got[1].bytes, NoteBytes(2));
        EXPECT_LE(std::abs(Diff(got[0].frame, *due)), 1);
        EXPECT_EQ(got[1].frame, got[0].frame);
        return true;
    });
}

// More than a cycle's buffer takes (about 2,700 three-byte events on jackd2): the rest goes in
// the cycles after, all of it, in order. Then moments over the last period, the older ones
// late: none is lost, and a timed message never goes before its frame.
TEST_F(MidiJackOwnClientTest, ABurstThatSpansCyclesLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenReceiverAndWaitForTheRoute());
    const std::uint32_t period = rx.PeriodFrames();
    constexpr std::size_t kUntimed = 3500;
    constexpr std::size_t kTimed = 300;
    for (std::size_t i = 0; i < kUntimed; ++i)
        port.SendShortMessage(Note(i));
    ASSERT_TRUE(rx.WaitFor(kUntimed, 5s));
    std::vector<std::uint32_t> due;
    const std::int64_t now = test::MonotonicNs();
    for (std::size_t i = 0; i < kTimed; ++i) {
        const std::int64_t moment =
            now - rx.PeriodNs() + static_cast<std::int64_t>(i) * rx.PeriodNs() / kTimed;
        port.SendShortMessage(Note(kUntimed + i), At(moment), MessageRole::Press);
        due.push_back(rx.FrameAt(moment) + period);
    }
    ASSERT_TRUE(rx.WaitFor(kUntimed + kTimed, 5s));
    const auto got = rx.Messages();
    ASSERT_EQ(got.size(), kUntimed + kTimed);
    std::set<std::uint32_t> cycles;
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].bytes, NoteBytes(i)) << "message " << i;
        cycles.insert(got[i].frame - got[i].offset);
        const std::uint32_t previous = i == 0 ? got[i].frame : got[i - 1].frame;
        EXPECT_GE(Diff(got[i].frame, previous), 0) << "message " << i;
    }
    for (std::size_t i = 0; i < kTimed; ++i)
        EXPECT_GE(Diff(got[kUntimed + i].frame, due[i]), -1) << "timed message " << i;
    EXPECT_GT(cycles.size(), 2u);
    EXPECT_EQ(rx.Overflows(), 0u);
}

// The synthesizer quits and starts again under the same port name: the port finds it again by
// itself. The device number stays as chosen.
TEST_F(MidiJackOwnClientTest, ADestinationThatComesBackIsConnectedAgain) {
    auto synth = std::make_unique<test::JackReceiver>("quorvane-synth");
    const std::string input = synth->InputPortName();
    const int device = synth->InputDeviceNumber();
    ASSERT_TRUE(port.OpenDevice(static_cast<std::int16_t>(device)));
    port.SendShortMessage(0x000001C0);
    ASSERT_TRUE(synth->WaitFor(1, 2s));
    synth.reset();
    test::RunFor(50ms);
    port.SendShortMessage(0x000002C0); // to nobody
    synth = std::make_unique<test::JackReceiver>("quorvane-synth");
    ASSERT_EQ(synth->InputPortName(), input);
    ASSERT_TRUE(test::RunUntil([&] { return rx.IsConnected("Quorvane:Quorvane", input); }, 2s));
    EXPECT_EQ(port.Device(), device);
    port.SendShortMessage(0x000003C0);
    ASSERT_TRUE(synth->WaitFor(1, 2s));
    EXPECT_THAT(synth->Bytes(), ElementsAre(Bytes{0xC0, 0x03}));

    // Only the destination's return connects it again, not a connection the user took away.
    ASSERT_TRUE(synth->Disconnect("Quorvane:Quorvane", input));
    test::JackReceiver another{"quorvane-another"};
    test::RunFor(200ms);
    EXPECT_FALSE(rx.IsConnected("Quorvane:Quorvane", input));
}

// Watched for a device to come (a synthesizer started later): after an open that failed, a port
// that joins the server is told, as the service tells it or from the look at its list, and it
// opens.
TEST_P(MidiJackTest, WhileWatchedAPortThatComesAfterAFailedOpenIsTold) {
    int told = 0;
    const QMetaObject::Connection connection =
        QObject::connect(&port, &MidiPort::DestinationsChanged, [&told] { ++told; });
    port.WatchDestinations(true);
    ASSERT_FALSE(port.OpenDevice(99));
    test::RunFor(50ms);
    told = 0;
    test::JackReceiver late{"quorvane-late"};
    ASSERT_TRUE(test::RunUntil([&] { return told > 0; }, 10s)) << "no news of the port";
    const std::vector<std::string> names = port.ListDevices();
    const auto at = std::find(names.begin(), names.end(), late.InputPortName());
    ASSERT_NE(at, names.end());
    ASSERT_TRUE(test::Reopen(port, static_cast<int>(at - names.begin())));
    port.WatchDestinations(false);
    port.SendShortMessage(0x000007C0);
    ASSERT_TRUE(late.WaitFor(1, 2s));
    EXPECT_THAT(late.Bytes(), ElementsAre(Bytes{0xC0, 0x07}));
    QObject::disconnect(connection);
}

// Listening keeps the program's client through an open that failed, its port connected to
// nothing; once the watch ends, a client that routes nothing goes, and its port with it.
TEST_F(MidiJackOwnClientTest, AClientKeptToListenGoesWhenTheWatchEnds) {
    port.WatchDestinations(true);
    ASSERT_FALSE(port.OpenDevice(99));
    ASSERT_TRUE(test::RunUntil([&] { return OwnOutputs().size() == 1; }, 5s));
    EXPECT_FALSE(rx.IsConnected(OwnOutputs().front(), rx.InputPortName()));
    EXPECT_FALSE(port.SendShortMessage(0x000001C0));
    port.WatchDestinations(false);
    EXPECT_TRUE(test::RunUntil([&] { return OwnOutputs().empty(); }, 5s));

    // Listening again joins again; the shut-down's release leaves for good, with no join after
    // it, however long the watch's tries would have gone on.
    port.WatchDestinations(true);
    ASSERT_TRUE(test::RunUntil([&] { return OwnOutputs().size() == 1; }, 5s));
    port.ReleaseService();
    EXPECT_THAT(OwnOutputs(), IsEmpty());
    const long joins = OwnClientJoins();
    test::RunFor(JackLife::kRetryInterval * 2);
    EXPECT_EQ(OwnClientJoins(), joins);
    EXPECT_THAT(OwnOutputs(), IsEmpty());
}

// A synthesizer registers its port before it activates its client, and JACK connects no port of
// an inactive client; jackd tells other clients of the port only once its client is active, so
// the port connects then.
TEST_F(MidiJackOwnClientTest, ADestinationWhoseClientActivatesLateIsConnectedOnceActive) {
    auto synth = std::make_unique<test::JackReceiver>("quorvane-late-synth");
    const std::string input = synth->InputPortName();
    ASSERT_TRUE(port.OpenDevice(static_cast<std::int16_t>(synth->InputDeviceNumber())));
    synth.reset();
    test::RunFor(50ms);
    jack_client_t* late = jack_client_open("quorvane-late-synth", JackNoStartServer, nullptr);
    ASSERT_NE(late, nullptr);
    jack_port_t* in = jack_port_register(late, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(input, jack_port_name(in));
    // The port's news is handled while the client is still inactive.
    test::RunFor(200ms);
    EXPECT_FALSE(rx.IsConnected("Quorvane:Quorvane", input));
    ASSERT_EQ(jack_activate(late), 0);
    EXPECT_TRUE(test::RunUntil([&] { return rx.IsConnected("Quorvane:Quorvane", input); }, 2s));
    jack_client_close(late);
}

} // namespace
