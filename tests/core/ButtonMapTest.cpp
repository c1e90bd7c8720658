/*
 * Checks how a slot of ButtonMap becomes a MIDI short message. Filling a slot derives its status
 * byte from kind and channel; SendSlot then packs that stored byte with the two parameters and
 * hands the word to the sink. The parameterised suites run tables of inputs against the expected
 * byte or word, and the single tests cover what must send nothing, such as an inactive slot, an
 * index past the map or a missing sink.
 */
#include "CoreFixture.h"

#include <ostream>

using namespace quorvane;

namespace {

struct StatusCase {
    std::uint8_t message, channel, status;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case prints its kind
// and channel instead of raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << "kind " << int{c.message} << " channel " << int{c.channel};
}

class StatusByteTest : public CoreFixture, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusByteTest, FollowsKindAndChannelWithEightBitWrap) {
    const auto c = GetParam();
    SetSlot(7, c.message, c.channel, 0, 0);
    EXPECT_EQ(ButtonMap[7].Status, c.status);
}

// The channel is added to the kind's base, not masked to four bits: 0xC0 + 63 is 0xFF, while 0xC0
// + 64 is 0x100, of which the byte keeps 0x00.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, StatusByteTest,
    ::testing::Values(StatusCase{mkNoteOff, 0, 0x80}, StatusCase{mkNoteOff, 15, 0x8F},
                      StatusCase{mkNoteOn, 0, 0x90}, StatusCase{mkNoteOn, 15, 0x9F},
                      StatusCase{mkController, 0, 0xB0}, StatusCase{mkController, 15, 0xBF},
                      StatusCase{mkPolyPressure, 0, 0xA0}, StatusCase{mkPolyPressure, 15, 0xAF},
                      StatusCase{mkProgram, 0, 0xC0}, StatusCase{mkProgram, 15, 0xCF},
                      // Channels past 15 carry into the kind bits and wrap modulo 256.
                      StatusCase{mkNoteOff, 16, 0x90}, StatusCase{mkProgram, 63, 0xFF},
                      StatusCase{mkProgram, 64, 0x00},
                      // Kinds above 4 have base 0: below 0x80, so never a valid status.
                      StatusCase{5, 3, 0x03}, StatusCase{255, 0, 0x00}));

struct WordCase {
    std::uint8_t message, channel, par1, par2;
    std::uint32_t word;
};

void PrintTo(const WordCase& c, std::ostream* os) {
    *os << "word 0x" << std::hex << c.word;
}

class WordTest : public CoreFixture, public ::testing::WithParamInterface<WordCase> {};

TEST_P(WordTest, SendSlotPacksStatusPar1Par2Unmasked) {
    const auto c = GetParam();
    SetSlot(0, c.message, c.channel, c.par1, c.par2);
    SendSlot(0);
    EXPECT_EQ(sent, std::vector<std::uint32_t>{c.word});
}

// The status is the lowest byte, then par1, then par2: 0x92, 60 (0x3C) and 100 (0x64) make
// 0x00643C92. Parameters above 127 pass through unchanged, and Program keeps its par2 too.
INSTANTIATE_TEST_SUITE_P(Examples, WordTest,
                         ::testing::Values(WordCase{mkNoteOn, 2, 60, 100, 0x00643C92},
                                           WordCase{mkController, 0, 7, 127, 0x007F07B0},
                                           WordCase{mkProgram, 9, 12, 64, 0x00400CC9},
                                           WordCase{mkProgram, 15, 5, 0, 0x000005CF},
                                           WordCase{mkPolyPressure, 0, 200, 255, 0x00FFC8A0},
                                           WordCase{mkNoteOff, 16, 0, 0, 0x00000090}));

TEST_F(CoreFixture, InactiveSlotSendsNothingActiveSlotSendsOnce) {
    SetSlot(3, mkNoteOn, 0, 60, 100, /*active=*/0);
    SendSlot(3);
    EXPECT_TRUE(sent.empty());
    ButtonMap[3].Active = 2; // any non-zero value is on
    SendSlot(3);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(CoreFixture, NothingIsSentBeforeAPresetIsLoaded) {
    for (std::uint8_t i = 0; i < kButtonCount; ++i)
        SendSlot(i);
    EXPECT_TRUE(sent.empty());
}

TEST_F(CoreFixture, SendUsesStoredStatusNotARecomputedOne) {
    SetSlot(1, mkNoteOn, 0, 60, 100);
    // Kind and channel change with no UpdateStatusByte after them, so the word must still begin
    // with 0x90; a status worked out at send time would be 0xC5.
    ButtonMap[1].Message = mkProgram;
    ButtonMap[1].Channel = 5;
    SendSlot(1);
    EXPECT_EQ(sent, std::vector<std::uint32_t>{0x00643C90});
}

TEST_F(CoreFixture, IndexOutsideTheMapTouchesNothing) {
    // The whole table is compared byte for byte, so a stray write to any slot shows. Index 15 is
    // the first one past the last slot, 14.
    const ButtonTable before = ButtonMap;
    UpdateStatusByte(15);
    UpdateStatusByte(255);
    SendSlot(15);
    SendSlot(255);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(0, std::memcmp(&before, &ButtonMap, sizeof before));
}

TEST_F(CoreFixture, UnboundSinkDropsTheWord) {
    MidiSink = nullptr;
    SetSlot(0, mkNoteOn, 0, 60, 100);
    SendSlot(0); // must not throw or crash
    SUCCEED();
}

TEST(MessageNamesTest, ShortNamesByKindAndUnknownAboveFour) {
    EXPECT_EQ(MessageNames(mkNoteOff), "Note Off");
    EXPECT_EQ(MessageNames(mkNoteOn), "Note On");
    EXPECT_EQ(MessageNames(mkController), "Controller");
    EXPECT_EQ(MessageNames(mkPolyPressure), "Poly Pressure");
    EXPECT_EQ(MessageNames(mkProgram), "Program");
    EXPECT_EQ(MessageNames(5), "Unknown");
    EXPECT_EQ(MessageNames(255), "Unknown");
}

} // namespace
