#include "FakeJoystickBackend.h"
#include "PedalFixture.h"
#include "devices/pedals/Pedalboard.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace quorvane;
using namespace pedaltest;

namespace {

// Whether the pedalboard counts as found: only then does a capture start.
bool Present(Pedalboard& pedalboard) {
    RecordingSink sink;
    pedalboard.StartCapture(20, sink, std::nullopt);
    const bool present = pedalboard.CapturePeriodMs() != 0;
    pedalboard.StopCapture();
    return present;
}

// Through SDL itself: nothing attached, or a virtual joystick with this many buttons.
struct SdlCase {
    const char* name;
    std::optional<int> buttons;
    std::vector<PedalboardProblem> messages;
    bool present;
    std::uint32_t capsButtons;
    // A virtual joystick has no event device: it is sampled. Without a pedalboard, the capture
    // every USB pedalboard gets: on events.
    CaptureKind kind;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the struct's raw bytes.
void PrintTo(const SdlCase& c, std::ostream* os) {
    *os << c.name;
}

class DetectThroughSdl : public ::testing::TestWithParam<SdlCase> {};

TEST_P(DetectThroughSdl, MessagesAndState) {
    const auto& c = GetParam();
    std::optional<VirtualJoystick> joystick;
    if (c.buttons) {
        joystick.emplace(*c.buttons);
        ASSERT_TRUE(joystick->Ready());
    }
    ProblemRecorder messages;
    Pedalboard pedalboard;
    pedalboard.Detect(messages.Listener());

    EXPECT_EQ(messages.texts, c.messages);
    EXPECT_EQ(Present(pedalboard), c.present);
    EXPECT_EQ(pedalboard.Caps().buttonCount, c.capsButtons);
    EXPECT_EQ(pedalboard.Period().Kind(), c.kind);
    // The settings' default and the About box follow the same rule, with a capture or without.
    ASSERT_TRUE(pedalboard.DetectedPeriod().has_value());
    EXPECT_EQ(pedalboard.DetectedPeriod()->Kind(), c.kind);
    EXPECT_EQ(pedalboard.UsablePeriodMs(), 20);
}

INSTANTIATE_TEST_SUITE_P(
    Pedalboard, DetectThroughSdl,
    ::testing::Values(SdlCase{"NoJoystick",
                              std::nullopt,
                              {kNotConnected, kNeedFour},
                              false,
                              0,
                              CaptureKind::OnEvents},
                      SdlCase{"FourButtons", 4, {}, true, 4, CaptureKind::Sampled},
                      SdlCase{"SixButtons", 6, {kNeedFour}, true, 6, CaptureKind::Sampled},
                      SdlCase{"TwoButtons", 2, {kNeedFour}, true, 2, CaptureKind::Sampled}),
    [](const auto& info) { return std::string(info.param.name); });

// The subsystem coming and going repeatedly in one process, with a pedalboard each time.
TEST(DetectThroughSdlRepeated, SubsystemCanBeTakenAndGivenBackManyTimes) {
    for (int round = 0; round < 5; ++round) {
        VirtualJoystick joystick(4);
        ASSERT_TRUE(joystick.Ready()) << "round " << round;
        ProblemRecorder messages;
        Pedalboard pedalboard;
        pedalboard.Detect(messages.Listener());
        EXPECT_TRUE(Present(pedalboard)) << "round " << round;
        EXPECT_TRUE(messages.texts.empty()) << "round " << round;
    }
    // Checked after the loop, when the last round's pedalboard and joystick are destroyed. SDL
    // counts subsystem initializations, so one left unmatched in any round would keep the joystick
    // bit set here.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
}

// Cases SDL cannot produce on demand (see FakeJoystickBackend).
struct FakeCase {
    const char* name;
    // Fields a case leaves out keep the Script's defaults, which describe a joystick that is found
    // and has a readable record.
    FakeJoystickBackend::Script script;
    std::vector<PedalboardProblem> messages;
    // The backend calls Detect() is expected to make, in order.
    std::vector<std::string> calls;
    bool present;
};

void PrintTo(const FakeCase& c, std::ostream* os) {
    *os << c.name;
}

class DetectThroughFake : public ::testing::TestWithParam<FakeCase> {};

TEST_P(DetectThroughFake, MessagesCallsAndState) {
    const auto& c = GetParam();
    CallJournal calls;
    ProblemRecorder messages;
    Pedalboard pedalboard(std::make_unique<FakeJoystickBackend>(c.script, calls));
    pedalboard.Detect(messages.Listener());

    EXPECT_EQ(messages.texts, c.messages);
    EXPECT_EQ(calls.Calls(), c.calls);
    // Found but unreadable, the settings' default period is 0.
    EXPECT_EQ(pedalboard.DetectedPeriod().has_value(), !c.present || c.script.capsReadable);
    EXPECT_EQ(Present(pedalboard), c.present);
}

// The record is read even when there is no driver or the probe failed, and kNeedFour follows from
// that record alone: a failed probe with a four-button record does not report it. Whether the
// pedalboard is present follows from the probe instead, so an unreadable record still leaves it
// usable. Without a driver the probe is skipped.
INSTANTIATE_TEST_SUITE_P(Pedalboard, DetectThroughFake,
                         ::testing::Values(FakeCase{"NoDriver",
                                                    {.driverCount = 0, .capsReadable = false},
                                                    {kNoDrivers, kNotConnected, kNeedFour},
                                                    {"DriverCount", "ReadCaps 0"},
                                                    false},
                                           FakeCase{"ProbeErrorNoRecord",
                                                    {.probe = ProbeResult::InvalidParameter,
                                                     .capsReadable = false},
                                                    {kDetectError, kNotConnected, kNeedFour},
                                                    {"DriverCount", "Probe 0", "ReadCaps 0"},
                                                    false},
                                           FakeCase{"ProbeErrorFourButtonRecord",
                                                    {.probe = ProbeResult::InvalidParameter},
                                                    {kDetectError, kNotConnected},
                                                    {"DriverCount", "Probe 0", "ReadCaps 0"},
                                                    false},
                                           FakeCase{"ProbeSilentFailureFourButtonRecord",
                                                    {.probe = ProbeResult::NotFound},
                                                    {kNotConnected},
                                                    {"DriverCount", "Probe 0", "ReadCaps 0"},
                                                    false},
                                           FakeCase{"PresentButRecordUnreadable",
                                                    {.capsReadable = false},
                                                    {kNeedFour},
                                                    {"DriverCount", "Probe 0", "ReadCaps 0"},
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PedalboardCapture, StartAndStopDoNothingWithoutPedalboard) {
    CallJournal calls;
    ProblemRecorder messages;
    Pedalboard pedalboard(std::make_unique<FakeJoystickBackend>(
        FakeJoystickBackend::Script{.probe = ProbeResult::NotFound}, calls));
    pedalboard.Detect(messages.Listener());
    calls.Clear();
    RecordingSink sink;
    pedalboard.StartCapture(20, sink, std::nullopt);
    EXPECT_EQ(pedalboard.CapturePeriodMs(), 0);
    EXPECT_FALSE(pedalboard.Priority().has_value());
    // Nothing to hand the test button's release to, nor held releases to wait for.
    EXPECT_FALSE(pedalboard.SendTestRelease(0x90));
    EXPECT_TRUE(pedalboard.SendHeldReleases());
    PumpFor(50);
    pedalboard.StopCapture();
    EXPECT_TRUE(calls.Calls().empty());
    // The period it was given is what the About box shows: what a capture on events would use.
    EXPECT_EQ(pedalboard.UsablePeriodMs(), 20);
}

TEST(PedalboardCapture, StopEndsThePedalThreadThenReleasesJoystickOne) {
    CallJournal calls;
    ProblemRecorder messages;
    Pedalboard pedalboard(
        std::make_unique<FakeJoystickBackend>(FakeJoystickBackend::Script{}, calls));
    pedalboard.Detect(messages.Listener());
    RecordingSink sink;
    pedalboard.StartCapture(20, sink, std::nullopt);
    EXPECT_EQ(pedalboard.CapturePeriodMs(), 20);
    // The thread samples meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return calls.Count("Sample 0") >= 3; }));
    pedalboard.StopCapture();
    EXPECT_EQ(pedalboard.CapturePeriodMs(), 0);
    const std::vector<std::string> after = calls.Calls();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "Release 0");
    // Nothing read it once it was released: the thread had ended.
    PumpFor(60);
    EXPECT_EQ(calls.Calls(), after);
}

// A pedalboard captured (sampled) through the fake, its losses and returns counted.
class ReturnTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<FakeJoystickBackend>(FakeJoystickBackend::Script{}, calls);
        fake = owned.get();
        pedalboard = std::make_unique<Pedalboard>(std::move(owned));
        pedalboard->Detect(messages.Listener());
        seen.emplace(*pedalboard);
    }

    CallJournal calls;
    ProblemRecorder messages;
    FakeJoystickBackend* fake = nullptr;
    RecordingSink sink;
    std::unique_ptr<Pedalboard> pedalboard;
    std::optional<SignalCounter> seen;
};

// Gone again right after its return, before its capture's first reading: it is not back, the
// watch goes on, and it is back once a capture of it runs.
TEST_F(ReturnTest, GoneAgainRightAfterItsReturnIsStillLookedFor) {
    pedalboard->StartCapture(20, sink, std::nullopt);
    ASSERT_EQ(pedalboard->CapturePeriodMs(), 20);
    fake->unplugged = true;
    ASSERT_TRUE(PumpUntil([&] { return seen->lost == 1; }));
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 0);
    fake->dropsBeforeReading = 2;
    fake->unplugged = false;
    ASSERT_TRUE(PumpUntil([&] { return seen->back == 1; }));
    EXPECT_EQ(calls.Count("Reopen 0"), 3);
    EXPECT_EQ(seen->lost, 1);
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 20);
}

// Gone between the detection and the capture's start: lost at once and looked for.
TEST_F(ReturnTest, GoneBeforeTheCaptureStartsIsLostAndLookedFor) {
    fake->unplugged = true;
    pedalboard->StartCapture(20, sink, std::nullopt);
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 0);
    ASSERT_TRUE(PumpUntil([&] { return seen->lost == 1; }));
    fake->unplugged = false;
    ASSERT_TRUE(PumpUntil([&] { return seen->back == 1; }));
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 20);
    EXPECT_EQ(seen->lost, 1);
}

} // namespace
