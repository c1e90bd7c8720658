#include "devices/PedalCapture.h"

#include "PedalFixture.h"
#include "core/AssignmentMap.h"
#include "core/MessageKind.h"
#include "core/PedalHandler.h"
#include "devices/Pedalboard.h"

#include <gtest/gtest.h>
#include <algorithm>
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
    // Waits for the capture to report n messages in all.
    bool WaitFor(std::size_t n) {
        return PumpUntil([&] { return window.got.size() >= n; });
    }

    ProblemRecorder messages;
    Receiver window;
    std::unique_ptr<VirtualJoystick> joystick;
    std::unique_ptr<Pedalboard> pedalboard;
};

// Changes made without running the event loop in between fall into one sample; waiting for the
// message between them puts them into separate samples.
TEST_F(CaptureTest, OneChangePerSampleCarriesWholeStateAndChangedButton) {
    Start();
    joystick->Set(1, true);
    ASSERT_TRUE(WaitFor(1));
    joystick->Set(2, true);
    ASSERT_TRUE(WaitFor(2));
    joystick->Set(1, false);
    ASSERT_TRUE(WaitFor(3));
    joystick->Set(2, false);
    ASSERT_TRUE(WaitFor(4));
    PumpFor(5 * kFastPeriod);
    EXPECT_EQ(window.got, (std::vector<Posted>{
                              {kDown, 0x0101}, {kDown, 0x0203}, {kUp, 0x0102}, {kUp, 0x0200}}));
}

TEST_F(CaptureTest, PedalsWithinOnePeriodArriveAsOneCombination) {
    Start();
    joystick->Set(1, true);
    joystick->Set(2, true);
    ASSERT_TRUE(WaitFor(1));
    PumpFor(5 * kFastPeriod);
    EXPECT_EQ(window.got, (std::vector<Posted>{{kDown, 0x0303}}));
}

TEST_F(CaptureTest, DownAndUpInOneSamplePostDownFirst) {
    Start();
    joystick->Set(1, true);
    ASSERT_TRUE(WaitFor(1));
    joystick->Set(1, false);
    joystick->Set(2, true);
    ASSERT_TRUE(WaitFor(3));
    PumpFor(5 * kFastPeriod);
    EXPECT_EQ(window.got, (std::vector<Posted>{{kDown, 0x0101}, {kDown, 0x0202}, {kUp, 0x0102}}));
}

TEST_F(CaptureTest, HoldingPostsNothingMore) {
    Start();
    joystick->Set(3, true);
    ASSERT_TRUE(WaitFor(1));
    PumpFor(10 * kFastPeriod);
    EXPECT_EQ(window.got, (std::vector<Posted>{{kDown, 0x0404}}));
}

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
    PumpFor(5 * kFastPeriod);
    EXPECT_EQ(window.got, (std::vector<Posted>{{kDown, 0x0808}, {kUp, 0x0800}}));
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
    joystick->Set(1, false);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(window.got, (std::vector<Posted>{{kUp, 0x0100}}));
}

TEST_F(CaptureTest, UnpluggedPedalboardFallsSilentAndReleaseStillWorks) {
    Start();
    joystick->Set(1, true);
    ASSERT_TRUE(WaitFor(1));
    joystick->Detach();
    PumpFor(10 * kFastPeriod);
    EXPECT_EQ(window.got, (std::vector<Posted>{{kDown, 0x0101}}));
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 0); // no longer sampling
    EXPECT_TRUE(messages.texts.empty());
    pedalboard->StopCapture();
    pedalboard.reset();
}

// Unplugged and plugged back in: the new device is not picked up while running.
TEST_F(CaptureTest, ReplugWhileRunningIsNotUsed) {
    Start();
    joystick->Detach();
    PumpFor(5 * kFastPeriod);
    VirtualJoystick again(4);
    ASSERT_TRUE(again.Ready());
    again.Set(1, true);
    PumpFor(5 * kFastPeriod);
    EXPECT_TRUE(window.got.empty());
}

TEST_F(CaptureTest, WindowGoneBeforeReleaseIsHarmless) {
    auto shortLived = std::make_unique<Receiver>();
    joystick = std::make_unique<VirtualJoystick>(4);
    ASSERT_TRUE(joystick->Ready());
    pedalboard = std::make_unique<Pedalboard>();
    pedalboard->Detect(messages.Listener());
    shortLived->Listen(*pedalboard);
    pedalboard->StartCapture(kFastPeriod);
    joystick->Set(1, true);
    PumpFor(5 * kFastPeriod);
    ASSERT_EQ(shortLived->got.size(), 1u);
    shortLived.reset();
    joystick->Set(1, false);
    PumpFor(5 * kFastPeriod);
}

struct PeriodCase {
    std::int32_t configured;
    int used;
};

class PeriodClampTest : public CaptureTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(PeriodClampTest, CaptureKeepsPeriodInDeviceRange) {
    const auto& c = GetParam();
    Start(4, c.configured);
    EXPECT_EQ(pedalboard->CapturePeriodMs(), c.used);
    EXPECT_GE(pedalboard->CapturePeriodMs(), static_cast<int>(pedalboard->Caps().shortestPeriodMs));
    EXPECT_LE(pedalboard->CapturePeriodMs(), static_cast<int>(pedalboard->Caps().longestPeriodMs));
}

INSTANTIATE_TEST_SUITE_P(Pedalboard, PeriodClampTest,
                         ::testing::Values(PeriodCase{0, 10}, PeriodCase{-5, 10},
                                           PeriodCase{100000, 1000}, PeriodCase{9, 10},
                                           PeriodCase{20, 20}, PeriodCase{1000, 1000}));

TEST(PeriodClamp, ZeroRecordStillNeverBusyLoops) {
    for (std::int32_t period : {0, -1, 1, 5})
        EXPECT_EQ(PedalCapture::UsablePeriod(period, JoystickCaps{}), 10) << period;
    EXPECT_EQ(PedalCapture::UsablePeriod(500, JoystickCaps{}), 10);
}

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

struct RecordingSink : ShortMessageSink {
    void SendShortMessage(std::uint32_t word) override { words.push_back(word); }
    std::vector<std::uint32_t> words;
};

// Both kinds of event go to the press rule: press 1, press 2, release 1, release 2 is the
// combination sequence 1, 3, 2, 0 and sends button 1's message once.
TEST_F(CaptureTest, HandedToThePressRuleSendsOnce) {
    AssignmentMap map;
    for (std::uint8_t i = 0; i < kAssignmentCount; ++i) {
        map.At(i) = Assignment{0, KindByte(MessageKind::NoteOn), i, 100, 0, 1};
        map.DeriveStatus(i);
    }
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
