/*
 * Feeds UpdButton sequences of pedal reports and checks the words sent, the indicator and
 * LastButtons. The low four bits of a report are the pedals down, and that combination, 1 to 15,
 * selects the slot one below it. The first combination after a release is latched until a report
 * has those bits at zero; that report sets the indicator to -1 and arms the rule again.
 */
#include "CoreFixture.h"

using namespace quorvane;

namespace {

// The word each slot index sends, so a sequence's sends read as slot indexes.
std::uint32_t WordOf(int index) {
    return PackShortMessage(0x90, static_cast<std::uint8_t>(index), 1);
}

class PedalEventsTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // The first data byte is the slot's own index, so each slot sends a different word and a
        // wrong slot cannot pass for the right one.
        for (int i = 0; i < static_cast<int>(kButtonCount); ++i)
            SetSlot(i, mkNoteOn, 0, static_cast<std::uint8_t>(i), 1);
    }
    std::vector<std::uint32_t> Words(std::initializer_list<int> indexes) {
        std::vector<std::uint32_t> w;
        for (int i : indexes)
            w.push_back(WordOf(i));
        return w;
    }
};

struct Sequence {
    const char* name;
    std::vector<std::uint32_t> reports;
    std::vector<int> sentSlots;
    std::vector<int> indicator;
    int lastButtons;
};

void PrintTo(const Sequence& s, std::ostream* os) {
    *os << s.name;
}

class PedalSequenceTest : public PedalEventsTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(PedalSequenceTest, OnlyTheFirstCombinationAfterReleaseCounts) {
    const auto& s = GetParam();
    for (auto w : s.reports)
        UpdButton(w);
    std::vector<std::uint32_t> expected;
    for (int i : s.sentSlots)
        expected.push_back(WordOf(i));
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(indicator, s.indicator);
    EXPECT_EQ(LastButtons, s.lastButtons);
}

// In PartialReleaseThenRearm, 3 sends slot 2 and latches, 2 is ignored because a pedal is still
// down, 0 shows -1 and arms, and the next 2 sends slot 1. 0xFFF0 has no pedal bit set, so it
// counts as a release.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PedalSequenceTest,
    ::testing::Values(
        Sequence{"Chord13", {0x0005}, {4}, {4}, 5},
        Sequence{"SecondPedalAddedIsIgnored", {0x0001, 0x0003}, {0}, {0}, 1},
        Sequence{
            "PartialReleaseThenRearm", {0x0003, 0x0002, 0x0000, 0x0002}, {2, 1}, {2, -1, 1}, 2},
        Sequence{"ChangeFlagsIgnored", {0x0101, 0x0F00, 0x0101}, {0, 0}, {0, -1, 0}, 1},
        Sequence{"HighBitsOnlyCountAsReleased", {0xFFF0, 0xFFF0}, {}, {-1, -1}, 0},
        Sequence{"ReleaseWhileArmedClears", {0x0000}, {}, {-1}, 0},
        Sequence{"PressPedal1Then2ReleaseBoth", {0x0101, 0x0203, 0x0102, 0x0200}, {0}, {0, -1}, 0},
        Sequence{"HoldingNeverRepeats", {0x0004, 0x0004, 0x0004}, {3}, {3}, 4},
        Sequence{"AllFour", {0x000F, 0x0000, 0x000F}, {14, 14}, {14, -1, 14}, 15}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PedalEventsTest, InactiveSlotStillMovesIndicatorAndLatches) {
    ButtonMap[0].Active = 0;
    UpdButton(0x0001);
    UpdButton(0x0003); // a different combination before release sends nothing either
    UpdButton(0x0002);
    EXPECT_TRUE(sent.empty());
    // One entry only: the silent press moved the indicator once, and the later combinations 3 and
    // 2 did not.
    EXPECT_EQ(indicator, std::vector<int>{0});
    EXPECT_EQ(LastButtons, 1);
    UpdButton(0x0000);
    UpdButton(0x0002);
    EXPECT_EQ(sent, Words({1}));
}

TEST_F(PedalEventsTest, WorksWithoutAnIndicatorBound) {
    OnIndicator = nullptr;
    // Combination 8 is pedal 4 alone, so slot 7 must be sent even with nothing to show it.
    UpdButton(0x0008);
    EXPECT_EQ(sent, Words({7}));
}

} // namespace
