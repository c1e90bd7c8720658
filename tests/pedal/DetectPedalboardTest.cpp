#include "FakeJoystickBackend.h"
#include "PedalFixture.h"
#include "devices/Pedalboard.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace quorvane;
using namespace pedaltest;

namespace {

// Through SDL itself: nothing attached, or a virtual joystick with this many buttons.
struct SdlCase {
    const char* name;
    std::optional<int> buttons;
    std::vector<std::string> messages;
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
    MessageRecorder messages;
    Pedalboard pedalboard;
    pedalboard.DetectPedalboard();

    EXPECT_EQ(messages.texts, c.messages);
    EXPECT_EQ(pedalboard.JoyPresent, c.present);
    EXPECT_EQ(pedalboard.JoyId, 0u);
    EXPECT_EQ(pedalboard.JoyCaps.wNumButtons, c.capsButtons);
    if (c.present) {
        EXPECT_EQ(pedalboard.JoyCaps.wPeriodMin, 10u);
        EXPECT_GE(pedalboard.JoyCaps.wPeriodMax, pedalboard.JoyCaps.wPeriodMin);
    } else {
        EXPECT_EQ(pedalboard.JoyCaps.wPeriodMin, 0u); // the failed read left the record zero
    }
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
        MessageRecorder messages;
        Pedalboard pedalboard;
        pedalboard.DetectPedalboard();
        EXPECT_TRUE(pedalboard.JoyPresent) << "round " << round;
        EXPECT_TRUE(messages.texts.empty()) << "round " << round;
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
}

// Cases SDL cannot produce on demand (see FakeJoystickBackend).
struct FakeCase {
    const char* name;
    FakeJoystickBackend::Script script;
    std::vector<std::string> messages;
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
    MessageRecorder messages;
    Pedalboard pedalboard(std::make_unique<FakeJoystickBackend>(c.script, calls));
    pedalboard.DetectPedalboard();

    EXPECT_EQ(messages.texts, c.messages);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(pedalboard.JoyPresent, c.present);
}

INSTANTIATE_TEST_SUITE_P(Pedalboard, DetectThroughFake,
                         ::testing::Values(FakeCase{"NoDriver",
                                                    {.driverCount = 0, .capsReadable = false},
                                                    {kNoDrivers, kNotConnected, kNeedFour},
                                                    {"DriverCount", "ReadCaps 0"},
                                                    false},
                                           FakeCase{
                                               "ProbeErrorNoRecord",
                                               {.probe = jpInvalidParam, .capsReadable = false},
                                               {kDetectError, kNotConnected, kNeedFour},
                                               {"DriverCount", "Probe 0", "ReadCaps 0"},
                                               false},
                                           FakeCase{"ProbeErrorFourButtonRecord",
                                                    {.probe = jpInvalidParam},
                                                    {kDetectError, kNotConnected},
                                                    {"DriverCount", "Probe 0", "ReadCaps 0"},
                                                    false},
                                           FakeCase{"ProbeSilentFailureFourButtonRecord",
                                                    {.probe = jpOtherFailure},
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
    MessageRecorder messages;
    Pedalboard pedalboard(std::make_unique<FakeJoystickBackend>(
        FakeJoystickBackend::Script{.probe = jpOtherFailure}, calls));
    pedalboard.DetectPedalboard();
    calls.clear();
    Receiver window;
    pedalboard.StartJoyCapture(&window);
    EXPECT_EQ(pedalboard.CaptureInterval(), 0);
    PumpFor(50);
    pedalboard.StopJoyCapture();
    EXPECT_TRUE(calls.empty());
}

TEST(PedalboardCapture, StopReleasesJoystickOne) {
    std::vector<std::string> calls;
    MessageRecorder messages;
    Pedalboard pedalboard(
        std::make_unique<FakeJoystickBackend>(FakeJoystickBackend::Script{}, calls));
    pedalboard.DetectPedalboard();
    Receiver window;
    pedalboard.JoyPeriod = 20;
    pedalboard.StartJoyCapture(&window);
    EXPECT_EQ(pedalboard.CaptureInterval(), 20);
    calls.clear();
    pedalboard.StopJoyCapture();
    EXPECT_EQ(pedalboard.CaptureInterval(), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"Release 0"});
}

} // namespace
