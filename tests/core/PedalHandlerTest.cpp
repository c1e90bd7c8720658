#include "CoreFixture.h"

using namespace quorvane;

namespace {

// The word each slot index sends, so a sequence's sends read as slot indexes.
std::uint32_t WordOf(int index) {
    return PackShortMessage(0x90, static_cast<std::uint8_t>(index), 1);
}

class PedalHandlerTest : public CoreFixture {
protected:
    PedalHandlerTest() {
        for (int i = 0; i < static_cast<int>(kAssignmentCount); ++i)
            SetSlot(i, MessageKind::NoteOn, 0, static_cast<std::uint8_t>(i), 1);
    }
    std::vector<std::uint32_t> Words(std::initializer_list<int> indexes) {
        std::vector<std::uint32_t> w;
        for (int i : indexes)
            w.push_back(WordOf(i));
        return w;
    }
    // The combination the rule holds on to, 0 when armed, as the next reports show it: a latched
    // rule ignores a new combination and shows what it accepted last.
    int HeldCombination() {
        const std::size_t before = sent.size();
        pedals.HandlePedals(0x000F);
        if (sent.size() > before)
            return 0;
        return indicator.empty() ? -1 : indicator.back() + 1;
    }
};

struct Sequence {
    const char* name;
    std::vector<std::uint32_t> reports;
    std::vector<int> sentSlots;
    std::vector<int> indicator;
    int heldCombination;
};

void PrintTo(const Sequence& s, std::ostream* os) {
    *os << s.name;
}

class PedalSequenceTest : public PedalHandlerTest,
                          public ::testing::WithParamInterface<Sequence> {};

TEST_P(PedalSequenceTest, OnlyTheFirstCombinationAfterReleaseCounts) {
    const auto& s = GetParam();
    for (auto w : s.reports)
        pedals.HandlePedals(w);
    std::vector<std::uint32_t> expected;
    for (int i : s.sentSlots)
        expected.push_back(WordOf(i));
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(indicator, s.indicator);
    EXPECT_EQ(HeldCombination(), s.heldCombination);
}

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

TEST_F(PedalHandlerTest, InactiveSlotStillMovesIndicatorAndLatches) {
    SetSlot(0, MessageKind::NoteOn, 0, 0, 1, /*active=*/0);
    pedals.HandlePedals(0x0001);
    pedals.HandlePedals(0x0003); // a different combination before release sends nothing either
    pedals.HandlePedals(0x0002);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(indicator, std::vector<int>{0});
    EXPECT_EQ(HeldCombination(), 1);
    pedals.HandlePedals(0x0000);
    pedals.HandlePedals(0x0002);
    EXPECT_EQ(sent, Words({1}));
}

TEST_F(PedalHandlerTest, RearmMakesTheNextReportAPress) {
    pedals.HandlePedals(0x0001);
    pedals.Rearm();
    pedals.HandlePedals(0x0003);
    EXPECT_EQ(sent, Words({0, 2}));
}

TEST_F(PedalHandlerTest, WorksWithoutAnIndicatorListener) {
    pedals.SetIndicatorListener(nullptr);
    pedals.HandlePedals(0x0008);
    EXPECT_EQ(sent, Words({7}));
}

TEST_F(PedalHandlerTest, EditsReachTheNextPress) {
    pedals.HandlePedals(0x0001);
    pedals.HandlePedals(0x0000);
    SetSlot(0, MessageKind::Controller, 1, 7, 99);
    pedals.HandlePedals(0x0001);
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{WordOf(0), 0x006307B1}));
}

} // namespace
