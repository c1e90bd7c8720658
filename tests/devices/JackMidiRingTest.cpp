// The JACK output's ring without a server: where it puts each message in a cycle, which
// messages it drops, and that writers on two threads at once lose nothing and keep their order.
// A sink stands in for the port's buffer.
#include "devices/midi/jack/JackMidiRing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Clock = JackMidiRing::Clock;

namespace {

struct Event {
    jack_nframes_t offset;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* out) {
    *out << "@" << e.offset << ":" << ::testing::PrintToString(e.bytes);
}

// A cycle's buffer with room for `room` bytes in all, as a MIDI port's buffer has.
struct FakeBuffer {
    std::size_t room = 1000;
    std::vector<Event> events;
    std::size_t Room() const { return room; }
    bool Put(jack_nframes_t offset, const std::uint8_t* bytes, std::size_t size) {
        if (size > room)
            return false;
        room -= size;
        events.push_back({offset, {bytes, bytes + size}});
        return true;
    }
};

std::vector<std::uint8_t> Note(std::uint8_t n) {
    return {0x90, n, 0x40};
}

// 50 kHz: a frame is 20 us exactly, so ages in frames come out whole. 256 frames a period; the
// process thread reads the clocks `late` frames into its cycle.
constexpr jack_nframes_t kRate = 50000;
constexpr jack_nframes_t kPeriod = 256;
const Clock::time_point kNow = Clock::time_point(100s);

JackCycle CycleAt(jack_nframes_t start, jack_nframes_t late = 16, Clock::time_point now = kNow) {
    return {start, kPeriod, start + late, now, kRate, kPeriod};
}

// The moment whose message is due at `frame` in that cycle: one period before it.
Clock::time_point MomentDueAt(const JackCycle& cycle, jack_nframes_t frame) {
    const auto ageFrames = static_cast<std::int32_t>(cycle.frameNow + cycle.period - frame);
    EXPECT_GE(ageFrames, 0) << "a moment still to come cannot be due at " << frame;
    return cycle.now - std::chrono::microseconds(20) * ageFrames;
}

std::vector<Event> Deliver(JackMidiRing& ring, const JackCycle& cycle, std::size_t room = 1000,
                           std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
    FakeBuffer buffer{room, {}};
    ring.Deliver(buffer, cycle, limit);
    return buffer.events;
}

struct Placement {
    const char* name;
    jack_nframes_t start;
    // The frames the messages pushed are due at, in order; none: untimed.
    std::vector<std::optional<jack_nframes_t>> due;
    // Offsets in the cycle, in order, of the messages that go in it.
    std::vector<jack_nframes_t> offsets;
};

void PrintTo(const Placement& p, std::ostream* out) {
    *out << p.name;
}

class JackMidiRingPlacementTest : public ::testing::TestWithParam<Placement> {};

TEST_P(JackMidiRingPlacementTest, EachMessageGoesAtItsPlaceInTheCycle) {
    JackMidiRing ring;
    const Placement& p = GetParam();
    const JackCycle cycle = CycleAt(p.start);
    for (std::size_t i = 0; i < p.due.size(); ++i) {
        const MessageTime when =
            p.due[i] ? MessageTime(MomentDueAt(cycle, *p.due[i])) : std::nullopt;
        ASSERT_TRUE(ring.Push(Note(static_cast<std::uint8_t>(i)), when, MessageRole::Press, kNow));
    }
    const std::vector<Event> got = Deliver(ring, cycle);
    ASSERT_EQ(got.size(), p.offsets.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, Note(static_cast<std::uint8_t>(i))) << "message " << i;
        EXPECT_EQ(got[i].offset, p.offsets[i]) << "message " << i;
    }
    EXPECT_EQ(ring.Written() - ring.Taken(), p.due.size() - p.offsets.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JackMidiRingPlacementTest,
    ::testing::Values(
        Placement{"UntimedAtTheStartInOrder", 1000, {std::nullopt, std::nullopt}, {0, 0}},
        Placement{"TimedAtItsFrame", 1000, {1010, 1100, 1255}, {10, 100, 255}},
        Placement{"LateAtTheStart", 1000, {990}, {0}},
        // Order wins over a time: never below the message before.
        Placement{"EarlierMomentAfterALaterOne", 1000, {1100, 1050, std::nullopt}, {100, 100, 100}},
        // Due in the next cycle: it waits, and all behind it with it.
        Placement{"DueLaterWaitsWithAllBehind", 1000, {1010, 1260, std::nullopt}, {10}},
        // JACK's frame counter wraps at 32 bits.
        Placement{"AcrossTheWrap", 0xFFFFFF00u, {0xFFFFFFF0u, 5}, {240}},
        Placement{"LateAcrossTheWrap", 16, {0xFFFFFFF0u}, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// After the server stood still, libjack's frame clock runs ahead of the cycle it is read in: a
// message it would put in the future goes at the start instead, with all behind it, so that what
// is owed does not wait for the clock to come back.
TEST(JackMidiRingTest, AFrameClockAheadOfItsCyclePlacesEverythingAtTheStart) {
    JackMidiRing ring;
    const JackCycle behind = CycleAt(1000, /*late=*/21600);
    const Clock::time_point moment = kNow - 450ms;
    ASSERT_TRUE(ring.Push(Note(1), moment, MessageRole::OwedRelease, moment));
    ASSERT_TRUE(ring.Push(Note(2), kNow, MessageRole::Press, kNow));
    EXPECT_THAT(Deliver(ring, behind), ElementsAre(Event{0, Note(1)}, Event{0, Note(2)}));
}

// A cycle's buffer that takes no more waits for the next cycle; nothing is lost, nothing doubled.
TEST(JackMidiRingTest, WhatTheBufferCannotTakeGoesInTheNextCycles) {
    JackMidiRing ring;
    for (std::uint8_t n = 0; n < 10; ++n)
        ASSERT_TRUE(ring.Push(Note(n), std::nullopt, MessageRole::Press, kNow));
    std::vector<std::vector<std::uint8_t>> got;
    for (jack_nframes_t cycle = 0; cycle < 4; ++cycle)
        for (const Event& e : Deliver(ring, CycleAt(cycle * kPeriod), 10)) // three notes a cycle
            got.push_back(e.bytes);
    ASSERT_EQ(got.size(), 10u);
    for (std::uint8_t n = 0; n < 10; ++n)
        EXPECT_EQ(got[n], Note(n));
    EXPECT_EQ(ring.Taken(), ring.Written());
}

TEST(JackMidiRingTest, TakesOneToThreeBytesAndAsManyAsItHoldsThenRefuses) {
    JackMidiRing ring;
    const std::vector<std::uint8_t> four{0x90, 1, 2, 3};
    const auto push = [&](const std::vector<std::uint8_t>& bytes) {
        return ring.Push(bytes, std::nullopt, MessageRole::Press, kNow);
    };
    EXPECT_FALSE(push({}));
    EXPECT_FALSE(push(four));
    EXPECT_TRUE(push({0xF8}));
    EXPECT_TRUE(push({0xC0, 5}));
    for (std::size_t i = 2; i < JackMidiRing::kCapacity; ++i)
        ASSERT_TRUE(push(Note(1))) << i;
    EXPECT_FALSE(push(Note(2)));
    EXPECT_EQ(ring.Written(), JackMidiRing::kCapacity);
    EXPECT_THAT(Deliver(ring, CycleAt(0), 3), ElementsAre(Event{0, {0xF8}}, Event{0, {0xC0, 5}}));
    // The slots read are free again.
    EXPECT_TRUE(push(Note(3)));
    EXPECT_TRUE(push(Note(4)));
    EXPECT_FALSE(push(Note(5)));
}

struct Lateness {
    const char* name;
    MessageRole role;
    bool timed;
    std::chrono::milliseconds age; // at the cycle, since its moment (untimed: since its write)
    bool sent;
};

void PrintTo(const Lateness& l, std::ostream* out) {
    *out << l.name;
}

class JackMidiRingLatenessTest : public ::testing::TestWithParam<Lateness> {};

// A press that cannot reach the wire within 200 ms of its moment is dropped and counted; a
// release owed for a press goes however late, at the start of the cycle when its moment is long
// past.
TEST_P(JackMidiRingLatenessTest, OnlyAPressPastItsDeadlineIsDropped) {
    const Lateness& l = GetParam();
    JackMidiRing ring;
    const Clock::time_point moment = kNow - l.age;
    ASSERT_TRUE(ring.Push(Note(1), l.timed ? MessageTime(moment) : std::nullopt, l.role, moment));
    ASSERT_TRUE(ring.Push(Note(2), std::nullopt, MessageRole::Press, kNow));
    FakeBuffer buffer;
    const JackMidiRing::Outcome outcome = ring.Deliver(buffer, CycleAt(1000), UINT64_MAX);
    std::vector<Event> expected;
    if (l.sent)
        expected.push_back({0, Note(1)});
    expected.push_back({0, Note(2)});
    EXPECT_EQ(buffer.events, expected);
    EXPECT_EQ(outcome.expired, l.sent ? 0u : 1u);
    EXPECT_EQ(outcome.sent, expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JackMidiRingLatenessTest,
    ::testing::Values(Lateness{"PressJustInTime", MessageRole::Press, true, 199ms, true},
                      Lateness{"PressTooLate", MessageRole::Press, true, 201ms, false},
                      Lateness{"UntimedPressTooLate", MessageRole::Press, false, 201ms, false},
                      Lateness{"OwedReleaseLate", MessageRole::OwedRelease, true, 5s, true},
                      Lateness{"UntimedOwedReleaseLate", MessageRole::OwedRelease, false, 60s,
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// What was sent after a change of route waits behind the limit until the route is in force;
// what the old route could not take is set aside up to it, the releases owed among it counted.
TEST(JackMidiRingTest, TheLimitHoldsWhatLiesBeyondAndDiscardStopsAtIt) {
    JackMidiRing ring;
    ASSERT_TRUE(ring.Push(Note(1), std::nullopt, MessageRole::Press, kNow));
    ASSERT_TRUE(ring.Push(Note(2), std::nullopt, MessageRole::OwedRelease, kNow));
    const std::uint64_t change = ring.Written();
    ASSERT_TRUE(ring.Push(Note(3), std::nullopt, MessageRole::Press, kNow));
    const JackMidiRing::Outcome setAside = ring.Discard(change);
    EXPECT_EQ(setAside.setAside, 2u);
    EXPECT_EQ(setAside.owed, 1u);
    EXPECT_EQ(ring.Taken(), change);
    EXPECT_THAT(Deliver(ring, CycleAt(1000), 1000, change), IsEmpty());
    EXPECT_THAT(Deliver(ring, CycleAt(1256)), ElementsAre(Event{0, Note(3)}));
}

// Two writers at once, the pedal thread's and the GUI thread's, while the process thread reads:
// every message arrives once, and each writer's in the order it wrote them.
TEST(JackMidiRingTest, TwoWritersAtOnceLoseNothingAndKeepTheirOrder) {
    JackMidiRing ring;
    constexpr int kEach = 100000;
    std::atomic<int> ready{0};
    const auto write = [&](std::uint8_t status) {
        ++ready;
        while (ready.load() < 2) {
        }
        for (int i = 0; i < kEach;) {
            const std::vector<std::uint8_t> bytes{status, static_cast<std::uint8_t>(i & 0x7F),
                                                  static_cast<std::uint8_t>(i >> 7 & 0x7F)};
            if (ring.Push(bytes, std::nullopt, MessageRole::OwedRelease, kNow))
                ++i;
            else
                std::this_thread::yield(); // full: the reader catches up
        }
    };
    std::thread first(write, 0x90);
    std::thread second(write, 0x91);
    int next[2] = {0, 0};
    int got = 0;
    bool inOrder = true;
    for (jack_nframes_t cycle = 0; got < 2 * kEach; ++cycle) {
        FakeBuffer buffer{3 * 700, {}};
        ring.Deliver(buffer, CycleAt(cycle * kPeriod), UINT64_MAX);
        for (const Event& e : buffer.events) {
            const int writer = e.bytes[0] - 0x90;
            const int count = e.bytes[1] | e.bytes[2] << 7;
            inOrder = inOrder && writer >= 0 && writer < 2 && count == (next[writer] & 0x3FFF);
            ++next[writer & 1];
            ++got;
        }
        ASSERT_TRUE(inOrder) << "message " << got;
    }
    first.join();
    second.join();
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
    EXPECT_EQ(ring.Written(), ring.Taken());
}

struct Due {
    const char* name;
    jack_nframes_t frameNow;
    std::chrono::nanoseconds age;
    std::optional<jack_nframes_t> frame;
};

void PrintTo(const Due& d, std::ostream* out) {
    *out << d.name;
}

class DueFrameTest : public ::testing::TestWithParam<Due> {};

// At 48 kHz and 256 frames a period: one period after the moment, counted back from now.
TEST_P(DueFrameTest, OnePeriodAfterTheMoment) {
    EXPECT_EQ(DueFrame(GetParam().frameNow, GetParam().age, 48000, 256), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DueFrameTest,
    ::testing::Values(Due{"Now", 10000, 0ns, 10256}, Due{"OneMillisecondAgo", 10000, 1ms, 10208},
                      Due{"APeriodAgo", 10000, 5333334ns, 10000},
                      Due{"StillToComeCountsAsNow", 10000, -3ms, 10256},
                      Due{"AcrossTheWrap", 10, 10ms, 0xFFFFFF2Au},
                      Due{"JustUnderASecond", 100000, 999ms, 100000 - 47952 + 256},
                      Due{"LongPast", 100000, 1001ms, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
