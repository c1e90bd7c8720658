#include "devices/pedals/PedalCapture.h"

#include "PedalFixture.h"
#include "core/AssignmentMap.h"
#include "core/MessageKind.h"
#include "core/PedalHandler.h"
#include "devices/pedals/Pedalboard.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>

using namespace quorvane;
using namespace pedaltest;

namespace {

constexpr auto kDown = PedalEventKind::Pressed;
constexpr auto kUp = PedalEventKind::Released;
constexpr std::int32_t kFastPeriod = 10;

// A virtual four-button pedalboard, detected and captured into a recording window.
class CaptureTest : public ::testing::Test {
protected:
    void Start(int buttons = 4, std::int32_t period = kFastPeriod) {
        joystick = std::make_unique<VirtualJoystick>(buttons);
        ASSERT_TRUE(joystick->Ready());
        pedalboard = std::make_unique<Pedalboard>();
        pedalboard->Detect(messages.Listener());
        ASSERT_TRUE(std::find(messages.texts.begin(), messages.texts.end(), kNotConnected) ==
                    messages.texts.end());
        window.Listen(*pedalboard);
        pedalboard->StartCapture(period);
        ASSERT_GT(pedalboard->CapturePeriodMs(), 0);
    }
    void TearDown() override {
        if (pedalboard)
            pedalboard->StopCapture();
        pedalboard.reset();
        joystick.reset();
    }
    // Waits for the capture to report n events in all.
    bool WaitFor(std::size_t n) {
        return PumpUntil([&] { return window.got.size() >= n; });
    }
    // Lets the capture sample on for a while, then presses pedal 4 (released at that point) and
    // waits for that press. Whatever else the capture posted meanwhile arrives before it, however
    // slow the machine, so the record must be exactly `expected` and then the press.
    void ExpectNothingMoreThan(std::vector<Posted> expected) {
        PumpFor(10 * kFastPeriod);
        const std::uint32_t held = expected.empty() ? 0 : expected.back().pedalState & 0x0F;
        joystick->Set(4, true);
        ASSERT_TRUE(WaitFor(expected.size() + 1));
        expected.push_back({kDown, 0x0808 | held});
        EXPECT_EQ(window.got, expected);
    }

    ProblemRecorder messages;
    Receiver window;
    std::unique_ptr<VirtualJoystick> joystick;
    std::unique_ptr<Pedalboard> pedalboard;
};

struct Change {
    int pedal;
    bool down;
};
constexpr Change Press(int pedal) {
    return {pedal, true};
}
constexpr Change Release(int pedal) {
    return {pedal, false};
}

// Changes made in one go, without the event loop running in between, fall into one sample;
// waiting for the events they bring before the next group puts groups into separate samples.
struct Group {
    std::vector<Change> changes;
    std::size_t eventsSoFar;
};
struct SampleCase {
    const char* name;
    std::vector<Group> groups;
    std::vector<Posted> events;
};

void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << c.name;
}

class CaptureSampleTest : public CaptureTest, public ::testing::WithParamInterface<SampleCase> {};

// Each event carries the whole state and the pedals that changed in its sample.
TEST_P(CaptureSampleTest, PostsTheEventsOfEachSampleAndNothingMore) {
    const auto& c = GetParam();
    Start();
    for (const auto& group : c.groups) {
        for (const auto& change : group.changes)
            joystick->Set(change.pedal, change.down);
        ASSERT_TRUE(WaitFor(group.eventsSoFar));
    }
    ExpectNothingMoreThan(c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Pedalboard, CaptureSampleTest,
    ::testing::Values(SampleCase{"OneChangePerSample",
                                 {Group{{Press(1)}, 1}, Group{{Press(2)}, 2},
                                  Group{{Release(1)}, 3}, Group{{Release(2)}, 4}},
                                 {{kDown, 0x0101}, {kDown, 0x0203}, {kUp, 0x0102}, {kUp, 0x0200}}},
                      SampleCase{"TwoPedalsInOneSampleAreOneCombination",
                                 {Group{{Press(1), Press(2)}, 1}},
                                 {{kDown, 0x0303}}},
                      SampleCase{"DownAndUpInOneSamplePostDownFirst",
                                 {Group{{Press(1)}, 1}, Group{{Release(1), Press(2)}, 3}},
                                 {{kDown, 0x0101}, {kDown, 0x0202}, {kUp, 0x0102}}},
                      SampleCase{
                          "HoldingPostsNothingMore", {Group{{Press(3)}, 1}}, {{kDown, 0x0404}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, SixButtonsWorkWithButtonsOneToFourOnly) {
    Start(6);
    EXPECT_EQ(messages.texts, std::vector<PedalboardProblem>{kNeedFour});
    joystick->Set(5, true);
    joystick->Set(6, true);
    PumpFor(5 * kFastPeriod);
    EXPECT_TRUE(window.got.empty());
    joystick->Set(4, true);
    ASSERT_TRUE(WaitFor(1));
    joystick->Set(5, false);
    joystick->Set(4, false);
    ASSERT_TRUE(WaitFor(2));
    ExpectNothingMoreThan({{kDown, 0x0808}, {kUp, 0x0800}});
}

// A pedal already down when the capture starts is not a press; its release is still seen.
TEST_F(CaptureTest, PedalHeldAtStartIsNotReportedAsPress) {
    joystick = std::make_unique<VirtualJoystick>(4);
    ASSERT_TRUE(joystick->Ready());
    joystick->Set(1, true);
    pedalboard = std::make_unique<Pedalboard>();
    pedalboard->Detect(messages.Listener());
    window.Listen(*pedalboard);
    pedalboard->StartCapture(kFastPeriod);
    PumpFor(5 * kFastPeriod);
    EXPECT_TRUE(window.got.empty());
    // The release comes after every sample of the held pedal: a press among them shows first.
    joystick->Set(1, false);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(window.got, (std::vector<Posted>{{kUp, 0x0100}}));
}

TEST_F(CaptureTest, UnpluggedPedalboardFallsSilentAndReleaseStillWorks) {
    Start();
    joystick->Set(1, true);
    ASSERT_TRUE(WaitFor(1));
    joystick->Detach();
    ASSERT_TRUE(PumpUntil([&] { return pedalboard->CapturePeriodMs() == 0; }));
    // Sampling has stopped, so once the posted events are in, the record is final.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.got, (std::vector<Posted>{{kDown, 0x0101}}));
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 0); // no longer sampling
    EXPECT_TRUE(messages.texts.empty());
    pedalboard->StopCapture();
    pedalboard.reset();
}

// Unplugged mid-press and plugged back in with a pedal down: captured again without a restart;
// the pedal held at the replug is no press, its release and the next press are seen.
TEST_F(CaptureTest, ReplugOfTheSamePedalboardIsCapturedAgain) {
    Start();
    int lost = 0, back = 0;
    QObject::connect(
        pedalboard.get(), &Pedalboard::PedalboardLost, [&] { ++lost; });
    QObject::connect(pedalboard.get(), &Pedalboard::PedalboardBack, [&] { ++back; });
    joystick->Set(2, true);
    ASSERT_TRUE(WaitFor(1));
    joystick->Detach();
    ASSERT_TRUE(PumpUntil([&] { return lost == 1; }));
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 0);

    joystick = std::make_unique<VirtualJoystick>(4);
    ASSERT_TRUE(joystick->Ready());
    joystick->Set(1, true);
    ASSERT_TRUE(PumpUntil([&] { return back == 1; }));
    EXPECT_EQ(pedalboard->CapturePeriodMs(), kFastPeriod);
    joystick->Set(1, false);
    ASSERT_TRUE(WaitFor(2));
    joystick->Set(3, true);
    ASSERT_TRUE(WaitFor(3));
    EXPECT_EQ(window.got, (std::vector<Posted>{{kDown, 0x0202}, {kUp, 0x0100}, {kDown, 0x0404}}));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(back, 1);
    EXPECT_TRUE(messages.texts.empty());
}

// Only the pedalboard found at start-up is taken back: another joystick plugged in meanwhile is
// left alone, even at the pedalboard's old place.
TEST_F(CaptureTest, AnotherJoystickIsNotTakenForThePedalboard) {
    Start();
    int back = 0;
    QObject::connect(pedalboard.get(), &Pedalboard::PedalboardBack, [&] { ++back; });
    joystick->Detach();
    ASSERT_TRUE(PumpUntil([&] { return pedalboard->CapturePeriodMs() == 0; }));
    VirtualJoystick other(4, "Another pad");
    ASSERT_TRUE(other.Ready());
    other.Set(1, true);
    PumpFor(static_cast<int>(3 * Pedalboard::kReturnWatchInterval.count()));
    EXPECT_EQ(back, 0);
    EXPECT_TRUE(window.got.empty());

    joystick = std::make_unique<VirtualJoystick>(4);
    ASSERT_TRUE(joystick->Attached());
    ASSERT_TRUE(PumpUntil([&] { return back == 1; }));
    joystick->Set(4, true);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(window.got, (std::vector<Posted>{{kDown, 0x0808}}));
}

TEST_F(CaptureTest, WindowGoneBeforeReleaseIsHarmless) {
    auto shortLived = std::make_unique<Receiver>();
    joystick = std::make_unique<VirtualJoystick>(4);
    ASSERT_TRUE(joystick->Ready());
    pedalboard = std::make_unique<Pedalboard>();
    pedalboard->Detect(messages.Listener());
    // Connected first, so it has each event by the time the lasting window has it.
    shortLived->Listen(*pedalboard);
    window.Listen(*pedalboard);
    pedalboard->StartCapture(kFastPeriod);
    joystick->Set(1, true);
    ASSERT_TRUE(WaitFor(1));
    ASSERT_EQ(shortLived->got.size(), 1u);
    shortLived.reset();
    joystick->Set(1, false);
    ASSERT_TRUE(WaitFor(2));
}

struct PeriodCase {
    std::int32_t configured;
    int used;
};

class PeriodClampTest : public CaptureTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(PeriodClampTest, CaptureKeepsPeriodInRange) {
    const auto& c = GetParam();
    Start(4, c.configured);
    EXPECT_EQ(pedalboard->CapturePeriodMs(), c.used);
    EXPECT_EQ(pedalboard->UsablePeriodMs(c.configured), c.used);
}

INSTANTIATE_TEST_SUITE_P(Pedalboard, PeriodClampTest,
                         ::testing::Values(PeriodCase{0, 10}, PeriodCase{-5, 10},
                                           PeriodCase{INT32_MIN, 10}, PeriodCase{100000, 1000},
                                           PeriodCase{INT32_MAX, 1000}, PeriodCase{9, 10},
                                           PeriodCase{20, 20}, PeriodCase{1000, 1000}));

// SDL keeps queueing joystick events unless told not to; a long session must not fill it.
TEST_F(CaptureTest, EventQueueDoesNotGrowOverALongSession) {
    Start();
    constexpr int kToggles = 70001; // ends pressed
    for (int i = 0; i < kToggles; ++i) {
        joystick->Set(1, i % 2 == 0);
        SDL_JoystickUpdate();
    }
    const int queued = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    EXPECT_LT(queued, 16);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(window.got, (std::vector<Posted>{{kDown, 0x0101}}));
    joystick->Set(1, false);
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(window.got.back(), (Posted{kUp, 0x0100}));
}

// Both kinds of event go to the press rule: press 1, press 2, release 1, release 2 is the
// combination sequence 1, 3, 2, 0 and sends button 1's message once.
TEST_F(CaptureTest, HandedToThePressRuleSendsOnce) {
    const AssignmentMap map = EveryButtonSends();
    RecordingSink sink;
    std::vector<std::uint32_t>& sent = sink.words;
    std::vector<int> indicator;
    PedalHandler handler(map, sink);
    handler.SetIndicatorListener([&](int i) { indicator.push_back(i); });
    window.onMessage = [&](std::uint32_t w) { handler.HandlePedals(w); };

    Start();
    for (auto [button, down] : {std::pair{1, true}, {2, true}, {1, false}, {2, false}}) {
        joystick->Set(button, down);
        ASSERT_TRUE(WaitFor(window.got.size() + 1));
    }
    EXPECT_EQ(sent, std::vector<std::uint32_t>{PackShortMessage(0x90, 0, 100)});
    EXPECT_EQ(indicator, (std::vector<int>{0, -1}));
    // Armed again: the next press sends.
    handler.HandlePedals(0x0002);
    EXPECT_EQ(sent.back(), PackShortMessage(0x90, 1, 100));
}

} // namespace
