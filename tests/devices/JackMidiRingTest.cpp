// Where the JACK output's ring puts each message in a cycle, without a server: a sink stands in
// for the port's buffer.
#include "devices/midi/jack/JackMidiRing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quorvane;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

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

// One cycle of `frames` frames from `start`.
std::vector<Event> Cycle(JackMidiRing& ring, jack_nframes_t start, jack_nframes_t frames = 256,
                         std::size_t room = 1000) {
    FakeBuffer buffer{room, {}};
    ring.Deliver(buffer, start, frames);
    return buffer.events;
}

struct Placement {
    const char* name;
    // Frames of the messages pushed, in order; none: untimed.
    std::vector<std::optional<jack_nframes_t>> frames;
    jack_nframes_t start;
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
    for (std::size_t i = 0; i < p.frames.size(); ++i)
        ASSERT_TRUE(ring.Push(Note(static_cast<std::uint8_t>(i)), p.frames[i]));
    const std::vector<Event> got = Cycle(ring, p.start);
    ASSERT_EQ(got.size(), p.offsets.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, Note(static_cast<std::uint8_t>(i))) << "message " << i;
        EXPECT_EQ(got[i].offset, p.offsets[i]) << "message " << i;
    }
    EXPECT_EQ(ring.Waiting(), p.frames.size() - p.offsets.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JackMidiRingPlacementTest,
    ::testing::Values(
        Placement{"UntimedAtTheStartInOrder", {std::nullopt, std::nullopt}, 1000, {0, 0}},
        Placement{"TimedAtItsFrame", {1010, 1100, 1255}, 1000, {10, 100, 255}},
        Placement{"LateAtTheStart", {990}, 1000, {0}},
        // Order wins over a time: never below the message before.
        Placement{"EarlierMomentAfterALaterOne", {1100, 1050, std::nullopt}, 1000, {100, 100, 100}},
        // Due in the next cycle: it waits, and all behind it with it.
        Placement{"DueLaterWaitsWithAllBehind", {1010, 1256, std::nullopt}, 1000, {10}},
        // JACK's frame counter wraps at 32 bits.
        Placement{"AcrossTheWrap", {0xFFFFFFF0u, 5}, 0xFFFFFF00u, {240}},
        Placement{"LateAcrossTheWrap", {0xFFFFFFF0u}, 16, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A cycle's buffer that takes no more waits for the next cycle; nothing is lost, nothing doubled.
TEST(JackMidiRingTest, WhatTheBufferCannotTakeGoesInTheNextCycles) {
    JackMidiRing ring;
    for (std::uint8_t n = 0; n < 10; ++n)
        ASSERT_TRUE(ring.Push(Note(n), std::nullopt));
    std::vector<std::vector<std::uint8_t>> got;
    for (jack_nframes_t cycle = 0; cycle < 4; ++cycle)
        for (const Event& e : Cycle(ring, cycle * 256, 256, 10)) // three notes a cycle
            got.push_back(e.bytes);
    ASSERT_EQ(got.size(), 10u);
    for (std::uint8_t n = 0; n < 10; ++n)
        EXPECT_EQ(got[n], Note(n));
    EXPECT_EQ(ring.Waiting(), 0u);
}

TEST(JackMidiRingTest, TakesOneToThreeBytesAndAsManyAsItHoldsThenRefuses) {
    JackMidiRing ring;
    const std::vector<std::uint8_t> four{0x90, 1, 2, 3};
    EXPECT_FALSE(ring.Push({}, std::nullopt));
    EXPECT_FALSE(ring.Push(four, std::nullopt));
    EXPECT_TRUE(ring.Push(std::vector<std::uint8_t>{0xF8}, std::nullopt));
    EXPECT_TRUE(ring.Push(std::vector<std::uint8_t>{0xC0, 5}, std::nullopt));
    for (std::size_t i = 2; i < JackMidiRing::kCapacity; ++i)
        ASSERT_TRUE(ring.Push(Note(1), std::nullopt)) << i;
    EXPECT_FALSE(ring.Push(Note(2), std::nullopt));
    EXPECT_EQ(ring.Waiting(), JackMidiRing::kCapacity);
    const std::vector<Event> first = Cycle(ring, 0, 256, 3);
    EXPECT_THAT(first, ElementsAre(Event{0, {0xF8}}, Event{0, {0xC0, 5}}));
}

// A rejoin moves what one client had not sent to the next, behind what that one has.
TEST(JackMidiRingTest, MovedMessagesKeepTheirOrderAndTheirFrames) {
    JackMidiRing from;
    JackMidiRing to;
    ASSERT_TRUE(to.Push(Note(1), std::nullopt));
    ASSERT_TRUE(from.Push(Note(2), 1100));
    ASSERT_TRUE(from.Push(Note(3), std::nullopt));
    EXPECT_EQ(from.MoveTo(to), 2u);
    EXPECT_EQ(from.Waiting(), 0u);
    EXPECT_THAT(Cycle(to, 1000),
                ElementsAre(Event{0, Note(1)}, Event{100, Note(2)}, Event{100, Note(3)}));
    EXPECT_THAT(Cycle(from, 1256), IsEmpty());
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
