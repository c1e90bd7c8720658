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
    pedalboard.StartCapture(20);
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
};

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
    // A virtual joystick has no event device: it is sampled. Without a record read, the
    // settings' default period is 0.
    EXPECT_EQ(pedalboard.Period().Kind(), CaptureKind::Sampled);
    EXPECT_EQ(pedalboard.DetectedPeriod().has_value(), c.present);
    // What the About box shows, with a capture or without: the rule's ceiling holds either way.
    EXPECT_EQ(pedalboard.UsablePeriodMs(1000), 1000);
    EXPECT_EQ(pedalboard.UsablePeriodMs(0), 10);
}

INSTANTIATE_TEST_SUITE_P(
    Pedalboard, DetectThroughSdl,
    ::testing::Values(SdlCase{"NoJoystick", std::nullopt, {kNotConnected, kNeedFour}, false, 0},
                      SdlCase{"FourButtons", 4, {}, true, 4},
                      SdlCase{"SixButtons", 6, {kNeedFour}, true, 6},
                      SdlCase{"TwoButtons", 2, {kNeedFour}, true, 2}),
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
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
}

// Cases SDL cannot produce on demand (see FakeJoystickBackend).
struct FakeCase {
    const char* name;
    FakeJoystickBackend::Script script;
    std::vector<PedalboardProblem> messages;
    std::vector<std::string> calls;
    bool present;
};

void PrintTo(const FakeCase& c, std::ostream* os) {
    *os << c.name;
}

class DetectThroughFake : public ::testing::TestWithParam<FakeCase> {};

TEST_P(DetectThroughFake, MessagesCallsAndState) {
    const auto& c = GetParam();
    std::vector<std::string> calls;
    ProblemRecorder messages;
    Pedalboard pedalboard(std::make_unique<FakeJoystickBackend>(c.script, calls));
    pedalboard.Detect(messages.Listener());

    EXPECT_EQ(messages.texts, c.messages);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(Present(pedalboard), c.present);
}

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
    std::vector<std::string> calls;
    ProblemRecorder messages;
    Pedalboard pedalboard(std::make_unique<FakeJoystickBackend>(
        FakeJoystickBackend::Script{.probe = ProbeResult::NotFound}, calls));
    pedalboard.Detect(messages.Listener());
    calls.clear();
    Receiver window;
    window.Listen(pedalboard);
    pedalboard.StartCapture(20);
    EXPECT_EQ(pedalboard.CapturePeriodMs(), 0);
    PumpFor(50);
    pedalboard.StopCapture();
    EXPECT_TRUE(calls.empty());
}

TEST(PedalboardCapture, StopReleasesJoystickOne) {
    std::vector<std::string> calls;
    ProblemRecorder messages;
    Pedalboard pedalboard(
        std::make_unique<FakeJoystickBackend>(FakeJoystickBackend::Script{}, calls));
    pedalboard.Detect(messages.Listener());
    Receiver window;
    window.Listen(pedalboard);
    pedalboard.StartCapture(20);
    EXPECT_EQ(pedalboard.CapturePeriodMs(), 20);
    calls.clear();
    pedalboard.StopCapture();
    EXPECT_EQ(pedalboard.CapturePeriodMs(), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"Release 0"});
}

// A pedalboard captured (sampled) through the fake, its losses and returns counted.
class ReturnTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<FakeJoystickBackend>(FakeJoystickBackend::Script{}, calls);
        fake = owned.get();
        pedalboard = std::make_unique<Pedalboard>(std::move(owned));
        pedalboard->Detect(messages.Listener());
        QObject::connect(
            pedalboard.get(), &Pedalboard::PedalboardLost, [this] { ++lost; });
        QObject::connect(pedalboard.get(), &Pedalboard::PedalboardBack, [this] { ++back; });
    }
    long Reopens() const { return std::count(calls.begin(), calls.end(), "Reopen 0"); }

    std::vector<std::string> calls;
    ProblemRecorder messages;
    FakeJoystickBackend* fake = nullptr;
    std::unique_ptr<Pedalboard> pedalboard;
    int lost = 0, back = 0;
};

// Gone again right after its return, before its capture's first reading: it is not back, the
// watch goes on, and it is back once a capture of it runs.
TEST_F(ReturnTest, GoneAgainRightAfterItsReturnIsStillLookedFor) {
    pedalboard->StartCapture(20);
    ASSERT_EQ(pedalboard->CapturePeriodMs(), 20);
    fake->unplugged = true;
    ASSERT_TRUE(PumpUntil([&] { return lost == 1; }));
    fake->dropsBeforeReading = 2;
    fake->unplugged = false;
    ASSERT_TRUE(PumpUntil([&] { return back == 1; }, 5000));
    EXPECT_EQ(Reopens(), 3);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 20);
}

// Gone between the detection and the capture's start: lost at once and looked for.
TEST_F(ReturnTest, GoneBeforeTheCaptureStartsIsLostAndLookedFor) {
    fake->unplugged = true;
    pedalboard->StartCapture(20);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 0);
    fake->unplugged = false;
    ASSERT_TRUE(PumpUntil([&] { return back == 1; }));
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 20);
    EXPECT_EQ(lost, 1);
}

} // namespace
