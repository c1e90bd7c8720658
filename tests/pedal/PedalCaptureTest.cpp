// The sampled capture through SDL's own joystick services on a virtual joystick: the capture
// alone, driven sample by sample as the pedal thread drives it, and the whole pedal path, the
// pedal thread included, from the pedals to the words the press rule hands over.
#include "devices/pedals/PedalCapture.h"

#include "FakeCaptureClock.h"
#include "PedalFixture.h"
#include "core/AssignmentMap.h"
#include "core/MessageKind.h"
#include "devices/pedals/PedalWorker.h"
#include "devices/pedals/Pedalboard.h"
#include "devices/pedals/SdlJoystickBackend.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>

using namespace quorvane;
using namespace pedaltest;

namespace {

constexpr auto kDown = PedalEventKind::Pressed;
constexpr auto kUp = PedalEventKind::Released;
constexpr int kPeriodMs = 10;

// A virtual joystick sampled by a capture that the test drives: each Sample() is one of the
// capture's samples, at the moment it is due.
class SampledCaptureTest : public ::testing::Test {
protected:
    void Start(int buttons = 4) {
        joystick = std::make_unique<VirtualJoystick>(buttons);
        ASSERT_TRUE(joystick->Ready());
        ASSERT_EQ(sdl.ProbeJoystick(0), ProbeResult::Found);
        capture =
            std::make_unique<PedalCapture>(sdl, 0, kPeriodMs, nullptr, clock, events.Listener());
        ASSERT_TRUE(capture->Running());
        EXPECT_FALSE(capture->OnEvents());
        EXPECT_EQ(capture->WakeFd(), -1);
    }
    void Sample() {
        const auto due = capture->Due();
        ASSERT_TRUE(due.has_value());
        EXPECT_EQ(*due, clock.now + std::chrono::milliseconds(kPeriodMs));
        clock.AdvanceTo(*due);
        capture->Reach(*due);
    }

    std::unique_ptr<VirtualJoystick> joystick;
    SdlJoystickBackend sdl;
    FakeCaptureClock clock;
    EventRecorder events;
    std::unique_ptr<PedalCapture> capture;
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

// Changes made between two samples fall into one.
struct SampleCase {
    const char* name;
    std::vector<std::vector<Change>> samples;
    std::vector<Posted> events;
};

void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << c.name;
}

class CaptureSampleTest : public SampledCaptureTest,
                          public ::testing::WithParamInterface<SampleCase> {};

// Each event carries the whole state and the pedals that changed in its sample, stamped with
// the sample's moment.
TEST_P(CaptureSampleTest, ReportsTheChangesOfEachSampleAndNothingMore) {
    Start();
    for (const auto& changes : GetParam().samples) {
        for (const Change& change : changes)
            joystick->Set(change.pedal, change.down);
        ASSERT_NO_FATAL_FAILURE(Sample());
    }
    // Held, or all up: more samples report nothing.
    for (int i = 0; i < 5; ++i)
        ASSERT_NO_FATAL_FAILURE(Sample());
    EXPECT_EQ(events.got, GetParam().events);
    for (const auto& at : events.times)
        EXPECT_LE(at, clock.now);
}

INSTANTIATE_TEST_SUITE_P(
    Pedalboard, CaptureSampleTest,
    ::testing::Values(
        SampleCase{"OneChangePerSample",
                   {{Press(1)}, {Press(2)}, {Release(1)}, {Release(2)}},
                   {{kDown, 0x0101}, {kDown, 0x0203}, {kUp, 0x0102}, {kUp, 0x0200}}},
        SampleCase{
            "TwoPedalsInOneSampleAreOneCombination", {{Press(1), Press(2)}}, {{kDown, 0x0303}}},
        SampleCase{"DownAndUpInOneSampleReportDownFirst",
                   {{Press(1)}, {Release(1), Press(2)}},
                   {{kDown, 0x0101}, {kDown, 0x0202}, {kUp, 0x0102}}},
        SampleCase{"HoldingReportsNothingMore", {{Press(3)}, {}, {}}, {{kDown, 0x0404}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SampledCaptureTest, SixButtonsWorkWithButtonsOneToFourOnly) {
    Start(6);
    joystick->Set(5, true);
    joystick->Set(6, true);
    ASSERT_NO_FATAL_FAILURE(Sample());
    EXPECT_TRUE(events.got.empty());
    joystick->Set(4, true);
    ASSERT_NO_FATAL_FAILURE(Sample());
    joystick->Set(5, false);
    joystick->Set(4, false);
    ASSERT_NO_FATAL_FAILURE(Sample());
    EXPECT_EQ(events.got, (std::vector<Posted>{{kDown, 0x0808}, {kUp, 0x0800}}));
}

// A pedal already down when the capture starts is not a press; its release is still seen.
TEST_F(SampledCaptureTest, PedalHeldAtStartIsNotReportedAsPress) {
    joystick = std::make_unique<VirtualJoystick>(4);
    ASSERT_TRUE(joystick->Ready());
    joystick->Set(1, true);
    ASSERT_EQ(sdl.ProbeJoystick(0), ProbeResult::Found);
    PedalCapture held(sdl, 0, kPeriodMs, nullptr, clock, events.Listener());
    EXPECT_EQ(held.Baseline(), 0x1u);
    clock.AdvanceTo(*held.Due());
    held.Reach(clock.now);
    EXPECT_TRUE(events.got.empty());
    joystick->Set(1, false);
    clock.AdvanceTo(*held.Due());
    held.Reach(clock.now);
    EXPECT_EQ(events.got, (std::vector<Posted>{{kUp, 0x0100}}));
}

// A capture held up for longer than a period takes one sample, then samples on from then.
TEST_F(SampledCaptureTest, ALateSampleDoesNotCatchUp) {
    Start();
    const auto late = clock.now + std::chrono::milliseconds(5 * kPeriodMs + 3);
    clock.AdvanceTo(late);
    capture->Reach(late);
    EXPECT_EQ(capture->Due(), late + std::chrono::milliseconds(kPeriodMs));
    // Not due yet: no sample.
    joystick->Set(1, true);
    capture->Reach(late + std::chrono::milliseconds(kPeriodMs - 1));
    EXPECT_TRUE(events.got.empty());
}

// SDL keeps queueing joystick events unless told not to; a long session must not fill it.
TEST_F(SampledCaptureTest, EventQueueDoesNotGrowOverALongSession) {
    Start();
    constexpr int kToggles = 70001; // ends pressed
    for (int i = 0; i < kToggles; ++i) {
        joystick->Set(1, i % 2 == 0);
        SDL_JoystickUpdate();
    }
    const int queued = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    EXPECT_LT(queued, 16);
    ASSERT_NO_FATAL_FAILURE(Sample());
    EXPECT_EQ(events.got, (std::vector<Posted>{{kDown, 0x0101}}));
}

// The whole pedal path on a virtual joystick: the pedal thread samples it and runs the press
// rule, which hands its words to the sink there; the indicator reaches this thread as a signal.
class PedalPathTest : public ::testing::Test {
protected:
    void Start(std::int32_t period = kPeriodMs) {
        if (!joystick) {
            joystick = std::make_unique<VirtualJoystick>(4);
            ASSERT_TRUE(joystick->Ready());
        }
        pedalboard = std::make_unique<Pedalboard>();
        pedalboard->Detect(messages.Listener());
        ASSERT_TRUE(messages.texts.empty());
        seen.emplace(*pedalboard);
        pedalboard->StartCapture(period, sink, std::nullopt);
        pedalboard->HandOver(EveryButtonSends(), SnapshotChange::NewPreset);
        // Taken in once the pedal thread has answered a command sent after it.
        ASSERT_TRUE(pedalboard->SendHeldReleases());
        ASSERT_GT(pedalboard->CapturePeriodMs(), 0);
    }
    void TearDown() override {
        if (pedalboard)
            pedalboard->Release();
        pedalboard.reset();
        joystick.reset();
    }
    // Waits until the press rule has sent n words in all.
    bool WaitForWords(std::size_t n) {
        return PumpUntil([&] { return sink.Count() >= n; });
    }
    // Holds the pedals until the indicator shows `index`.
    bool Hold(std::initializer_list<std::pair<int, bool>> changes, int index) {
        for (auto [pedal, down] : changes)
            joystick->Set(pedal, down);
        return PumpUntil(
            [&] { return !seen->indicator.empty() && seen->indicator.back() == index; });
    }

    ProblemRecorder messages;
    RecordingSink sink;
    std::unique_ptr<VirtualJoystick> joystick;
    std::unique_ptr<Pedalboard> pedalboard;
    std::optional<SignalCounter> seen;
};

// Press 1, press 2, release 1, release 2 is the combination sequence 1, 3, 2, 0: button 1's
// message, once; the indicator shows 1 and then nothing.
TEST_F(PedalPathTest, APressSendsOnceFromThePedalThread) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Hold({{1, true}}, 0));
    joystick->Set(2, true);
    PumpFor(3 * kPeriodMs);
    joystick->Set(1, false);
    PumpFor(3 * kPeriodMs);
    ASSERT_TRUE(Hold({{2, false}}, -1));
    EXPECT_EQ(ButtonsOf(sink.Words()), std::vector<int>{1});
    EXPECT_EQ(seen->indicator, (std::vector<int>{0, -1}));
    // Armed again: the next press sends.
    ASSERT_TRUE(Hold({{3, true}}, 3));
    EXPECT_EQ(ButtonsOf(sink.Words()), (std::vector<int>{1, 4}));
}

// Unplugged mid-press and plugged back in with a pedal down: captured again without a restart;
// the held press's release went at the unplug, and the pedal held at the replug is no press:
// its lift sends nothing, the next press sends.
TEST_F(PedalPathTest, ReplugOfTheSamePedalboardIsCapturedAgainWithTheHeldPedalNoPress) {
    joystick = std::make_unique<VirtualJoystick>(4);
    ASSERT_TRUE(joystick->Ready());
    ASSERT_NO_FATAL_FAILURE(Start());
    pedalboard->HandOver(EveryButtonSends(0), SnapshotChange::Edit);
    // Taken in once the pedal thread has answered a command sent after it.
    ASSERT_TRUE(pedalboard->SendHeldReleases());
    ASSERT_TRUE(Hold({{2, true}}, 1));
    ASSERT_EQ(sink.Count(), 1u);
    joystick->Detach();
    ASSERT_TRUE(PumpUntil([&] { return seen->lost == 1; }));
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 0);
    EXPECT_EQ(sink.Words(), (std::vector<std::uint32_t>{PackShortMessage(0x90, 1, 100),
                                                        PackShortMessage(0x90, 1, 0)}));

    joystick = std::make_unique<VirtualJoystick>(4);
    ASSERT_TRUE(joystick->Ready());
    joystick->Set(1, true);
    joystick->Set(3, true);
    ASSERT_TRUE(PumpUntil([&] { return seen->back == 1; }));
    EXPECT_EQ(pedalboard->CapturePeriodMs(), kPeriodMs);
    joystick->Set(1, false);
    PumpFor(3 * kPeriodMs);
    joystick->Set(3, false);
    PumpFor(3 * kPeriodMs);
    EXPECT_EQ(sink.Count(), 2u);
    ASSERT_TRUE(Hold({{4, true}}, 7));
    EXPECT_EQ(ButtonsOf(sink.Words()), (std::vector<int>{2, 2, 8}));
    EXPECT_EQ(seen->lost, 1);
    EXPECT_EQ(seen->back, 1);
    EXPECT_TRUE(messages.texts.empty());
}

// Only the pedalboard found at start-up is taken back: another joystick plugged in meanwhile is
// left alone, even at the pedalboard's old place.
TEST_F(PedalPathTest, AnotherJoystickIsNotTakenForThePedalboard) {
    ASSERT_NO_FATAL_FAILURE(Start());
    joystick->Detach();
    ASSERT_TRUE(PumpUntil([&] { return seen->lost == 1; }));
    VirtualJoystick other(4, "Another pad");
    ASSERT_TRUE(other.Ready());
    other.Set(1, true);
    PumpFor(static_cast<int>(3 * PedalWorker::kReturnWatchInterval.count()));
    EXPECT_EQ(seen->back, 0);
    EXPECT_EQ(sink.Count(), 0u);

    joystick = std::make_unique<VirtualJoystick>(4);
    ASSERT_TRUE(joystick->Attached());
    ASSERT_TRUE(PumpUntil([&] { return seen->back == 1; }));
    ASSERT_TRUE(Hold({{4, true}}, 7));
    EXPECT_EQ(ButtonsOf(sink.Words()), std::vector<int>{8});
}

struct PeriodCase {
    std::int32_t configured;
    int used;
};

class PeriodClampTest : public PedalPathTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(PeriodClampTest, CaptureKeepsPeriodInRange) {
    const auto& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(c.configured));
    EXPECT_EQ(pedalboard->CapturePeriodMs(), c.used);
    EXPECT_EQ(pedalboard->UsablePeriodMs(), c.used);
}

INSTANTIATE_TEST_SUITE_P(Pedalboard, PeriodClampTest,
                         ::testing::Values(PeriodCase{0, 10}, PeriodCase{-5, 10},
                                           PeriodCase{INT32_MIN, 10}, PeriodCase{100000, 1000},
                                           PeriodCase{INT32_MAX, 1000}, PeriodCase{9, 10},
                                           PeriodCase{20, 20}, PeriodCase{1000, 1000}));

} // namespace
