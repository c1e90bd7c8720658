/*
 * Checks how AssignmentMap turns a slot's kind, channel and two data bytes into one packed MIDI
 * word, and when it sends that word at all. Tests write slots through the fixture's SetSlot, or
 * through SetSlotKind where the kind must be a raw byte, then call SendAssignment and read what
 * the sink collected in sent. Words pile up in sent during a test, so later checks there see the
 * earlier sends too. Two tables cover the status byte and the packing; the remaining tests cover
 * inactive slots, rewritten slots, indexes outside the map and the kind names.
 */
#include "CoreFixture.h"

#include <ostream>
#include <type_traits>

using namespace quorvane;

namespace {

using K = MessageKind;

// The kind is a raw byte so that values outside MessageKind, such as 5 and 255, fit in the table.
struct StatusCase {
    std::uint8_t kind, channel, status;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside StatusCase. The
// int conversions matter because a uint8_t would be printed as a character.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << "kind " << int{c.kind} << " channel " << int{c.channel};
}

class StatusByteTest : public CoreFixture, public ::testing::WithParamInterface<StatusCase> {};

// The channel is added to the kind's base and the sum cut to eight bits, not joined with OR:
// Program on channel 64 is 0xC0 + 0x40 = 0x100, which leaves 0x00, where OR would leave 0xC0.
TEST_P(StatusByteTest, FollowsKindAndChannelWithEightBitWrap) {
    const auto c = GetParam();
    SetSlotKind(7, c.kind, c.channel, 0, 0);
    EXPECT_EQ(map.Status(7), c.status);
}

constexpr std::uint8_t B(K kind) {
    return KindByte(kind);
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, StatusByteTest,
    ::testing::Values(StatusCase{B(K::NoteOff), 0, 0x80}, StatusCase{B(K::NoteOff), 15, 0x8F},
                      StatusCase{B(K::NoteOn), 0, 0x90}, StatusCase{B(K::NoteOn), 15, 0x9F},
                      StatusCase{B(K::Controller), 0, 0xB0}, StatusCase{B(K::Controller), 15, 0xBF},
                      StatusCase{B(K::PolyPressure), 0, 0xA0},
                      StatusCase{B(K::PolyPressure), 15, 0xAF}, StatusCase{B(K::Program), 0, 0xC0},
                      StatusCase{B(K::Program), 15, 0xCF},
                      // Channels past 15 carry into the kind bits and wrap modulo 256.
                      StatusCase{B(K::NoteOff), 16, 0x90}, StatusCase{B(K::Program), 63, 0xFF},
                      StatusCase{B(K::Program), 64, 0x00},
                      // Kinds above 4 have base 0: below 0x80, so never a valid status.
                      StatusCase{5, 3, 0x03}, StatusCase{255, 0, 0x00}));

struct WordCase {
    K kind;
    std::uint8_t channel, data1, data2;
    std::uint32_t word;
};

void PrintTo(const WordCase& c, std::ostream* os) {
    *os << "word 0x" << std::hex << c.word;
}

class WordTest : public CoreFixture, public ::testing::WithParamInterface<WordCase> {};

// Status fills the low byte, data1 the next and data2 the third. Note On, channel 2, 60, 100 gives
// 0x92, 0x3C and 0x64, so 0x00643C92. Data bytes above 127 go through whole: 200 stays 0xC8 and
// 255 stays 0xFF.
TEST_P(WordTest, SendPacksStatusData1Data2Unmasked) {
    const auto c = GetParam();
    SetSlot(0, c.kind, c.channel, c.data1, c.data2);
    map.SendAssignment(0, sink);
    // Comparing the whole list also proves that the word was sent just once.
    EXPECT_EQ(sent, std::vector<std::uint32_t>{c.word});
}

INSTANTIATE_TEST_SUITE_P(Examples, WordTest,
                         ::testing::Values(WordCase{K::NoteOn, 2, 60, 100, 0x00643C92},
                                           WordCase{K::Controller, 0, 7, 127, 0x007F07B0},
                                           WordCase{K::Program, 9, 12, 64, 0x00400CC9},
                                           WordCase{K::Program, 15, 5, 0, 0x000005CF},
                                           WordCase{K::PolyPressure, 0, 200, 255, 0x00FFC8A0},
                                           WordCase{K::NoteOff, 16, 0, 0, 0x00000090}));

TEST_F(CoreFixture, InactiveSlotSendsNothingActiveSlotSendsOnce) {
    SetSlot(3, K::NoteOn, 0, 60, 100, /*active=*/0);
    map.SendAssignment(3, sink);
    EXPECT_TRUE(sent.empty());
    SetSlot(3, K::NoteOn, 0, 60, 100, /*active=*/2); // any non-zero value is on
    map.SendAssignment(3, sink);
    EXPECT_EQ(sent.size(), 1u);
}

// A map that nobody has filled must have all its slots inactive.
TEST_F(CoreFixture, NothingIsSentBeforeAPresetIsLoaded) {
    for (std::size_t i = 0; i < kAssignmentCount; ++i)
        map.SendAssignment(i, sink);
    EXPECT_TRUE(sent.empty());
}

// The status sent is the one stored with the slot. A slot can only change through Set, which
// derives it again: the old status never outlives a change of kind or channel.
TEST_F(CoreFixture, SendUsesTheStatusStoredWhenTheSlotWasLastSet) {
    // Checked at compile time: At hands out a const reference, so a caller cannot change a kind or
    // channel and leave the stored status behind.
    static_assert(std::is_const_v<std::remove_reference_t<decltype(map.At(0))>>,
                  "a slot is written through Set only");
    SetSlot(1, K::NoteOn, 0, 60, 100);
    map.SendAssignment(1, sink);
    SetSlot(1, K::Program, 5, 60, 100);
    map.SendAssignment(1, sink);
    SetSlotKind(1, 7, 5, 60, 100);
    map.SendAssignment(1, sink);
    // Only the low byte differs: 0x90 for Note On, 0xC0 + 5 = 0xC5 for Program, and 0 + 5 = 0x05
    // for kind 7, which has no base.
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{0x00643C90, 0x00643CC5, 0x00643C05}));
}

TEST_F(CoreFixture, IndexOutsideTheMapTouchesNothing) {
    // Index 14 is valid and 15 is the first one outside. Filling the last slot before the copy is
    // taken lets the comparison show a stray write to it.
    SetSlot(14, K::NoteOn, 3, 60, 100);
    const AssignmentMap before = map;
    // Marked active so that a slot stored by mistake would also send and be caught in sent.
    map.Set(15, Assignment{.kind = 1, .active = 1});
    map.Set(255, Assignment{.kind = 1, .active = 1});
    map.SendAssignment(15, sink);
    map.SendAssignment(255, sink);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(before, map);
}

TEST(MessageKindTest, ShortNamesByKindAndUnknownAboveFour) {
    EXPECT_EQ(ShortKindName(B(K::NoteOff)), "Note Off");
    EXPECT_EQ(ShortKindName(B(K::NoteOn)), "Note On");
    EXPECT_EQ(ShortKindName(B(K::Controller)), "Controller");
    EXPECT_EQ(ShortKindName(B(K::PolyPressure)), "Poly Pressure");
    EXPECT_EQ(ShortKindName(B(K::Program)), "Program");
    // 5 is the first value past Program and 255 the largest a byte holds.
    EXPECT_EQ(ShortKindName(5), "Unknown");
    EXPECT_EQ(ShortKindName(255), "Unknown");
}

} // namespace
