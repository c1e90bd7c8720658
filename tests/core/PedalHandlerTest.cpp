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
        // All fifteen slots are active and hold different words. HeldCombination relies on this
        // for slot 14, the one its probe would press.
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
        // The probe is itself a report with all four pedals down, so it changes the state: an
        // armed rule sends slot 14 and is latched afterwards. Call it when no later check depends
        // on the rule still being armed.
        const std::size_t before = sent.size();
        pedals.HandlePedals(0x000F);
        if (sent.size() > before)
            return 0;
        // The indicator holds a slot index, one less than the combination: 4 stands for 5. With no
        // indicator recorded there is nothing to tell, hence -1.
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
    // The full lists are compared, so one send too many fails as surely as one missing.
    std::vector<std::uint32_t> expected;
    for (int i : s.sentSlots)
        expected.push_back(WordOf(i));
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(indicator, s.indicator);
    // Must stay after the two checks above, since the probe can add a word and an indicator value
    // of its own.
    EXPECT_EQ(HeldCombination(), s.heldCombination);
}

// In PressPedal1Then2ReleaseBoth the low four bits read 1, 3, 2, 0: slot 0 is sent, 3 and 2 are
// ignored while latched, and 0 shows -1. In ChangeFlagsIgnored, 0x0F00 has none of those bits set,
// so it is a release and the following 0x0101 sends slot 0 again.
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
    // The probe is ignored here because the rule is latched, so it leaves the state as it was for
    // the steps below.
    EXPECT_EQ(HeldCombination(), 1);
    pedals.HandlePedals(0x0000);
    pedals.HandlePedals(0x0002);
    EXPECT_EQ(sent, Words({1}));
}

// A re-arm starts afresh from the pedals down at that moment: they are no press, and neither
// is any change of them, until all are up.
struct RearmCase {
    const char* name;
    std::uint32_t downAtRearm;
    std::vector<std::uint32_t> reports;
    std::vector<int> sentSlots; // after the press before the re-arm (slot 0)
};

void PrintTo(const RearmCase& c, std::ostream* os) {
    *os << c.name;
}

class PedalRearmTest : public PedalHandlerTest, public ::testing::WithParamInterface<RearmCase> {};

TEST_P(PedalRearmTest, PedalsDownAtTheRearmAreNoPress) {
    pedals.HandlePedals(0x0001);
    pedals.Rearm(GetParam().downAtRearm);
    for (const std::uint32_t report : GetParam().reports)
        pedals.HandlePedals(report);
    std::vector<int> slots{0};
    slots.insert(slots.end(), GetParam().sentSlots.begin(), GetParam().sentSlots.end());
    std::vector<std::uint32_t> expected;
    for (const int slot : slots)
        expected.push_back(WordOf(slot));
    EXPECT_EQ(sent, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rearm, PedalRearmTest,
    ::testing::Values(RearmCase{"NothingDownTheNextReportIsAPress", 0x0, {0x0003}, {2}},
                      RearmCase{"OneOfTwoHeldLetGo", 0x3, {0x0102, 0x0200, 0x0002}, {1}},
                      RearmCase{"PedalAddedToTheHeldOnes", 0x1, {0x0203, 0x0300, 0x0004}, {3}},
                      RearmCase{"FlagsAboveTheFourPedalsIgnored", 0xF0, {0x0002}, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PedalHandlerTest, WorksWithoutAnIndicatorListener) {
    pedals.SetIndicatorListener(nullptr);
    pedals.HandlePedals(0x0008);
    EXPECT_EQ(sent, Words({7}));
}

TEST_F(PedalHandlerTest, EditsReachTheNextPress) {
    pedals.HandlePedals(0x0001);
    pedals.HandlePedals(0x0000);
    // The message is read from the map at the press: channel 1 gives 0xB1, then 7 and 99 (0x63),
    // so the second press sends 0x006307B1.
    SetSlot(0, MessageKind::Controller, 1, 7, 99);
    pedals.HandlePedals(0x0001);
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{WordOf(0), 0x006307B1}));
}

} // namespace

namespace {

using K = MessageKind;

// The rule for a release value: the end of the press sends the press's message once more, with
// its last byte replaced. Slot 0 is button 1 (pedal 1), slot 2 button 3 (pedals 1 and 2).
struct ReleaseCase {
    const char* name;
    // Slot index and what to store there.
    std::vector<std::pair<int, Assignment>> slots;
    std::vector<std::uint32_t> reports;
    std::vector<std::uint32_t> sent;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << c.name;
}

class ReleaseRuleTest : public CoreFixture, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseRuleTest, TheEndOfAPressSendsTheReleaseOfWhatItSent) {
    const auto& c = GetParam();
    // Stored directly because SetSlot has no parameter for a release value.
    for (const auto& [slot, assignment] : c.slots)
        map.Set(static_cast<std::size_t>(slot), assignment);
    for (auto report : c.reports)
        pedals.HandlePedals(report);
    EXPECT_EQ(sent, c.sent);
}

constexpr std::uint8_t B(K kind) {
    return KindByte(kind);
}

// The release has no default, so each case must state it: nullopt means the end of the press is
// silent, while 0 sends a message whose last byte is zero.
Assignment Slot(K kind, std::uint8_t channel, std::uint8_t data1, std::uint8_t data2,
                std::optional<std::uint8_t> release, std::uint8_t active = 1) {
    return {.channel = channel,
            .kind = B(kind),
            .data1 = data1,
            .data2 = data2,
            .active = active,
            .release = release};
}

// Pressing sends 0x007F40B0: status 0xB0, controller 64 (0x40), value 127. Releasing sends
// 0x000040B0, the same but for the value.
const Assignment kSustain = Slot(K::Controller, 0, 64, 127, 0);

// A release keeps the status and first data byte of the press: 0x00643C92 is followed by
// 0x00003C92. Program and kinds above 4 get no release even when a value is stored. Kind 7 has
// base 0, so its press goes out with status 0x00, as 0x00020100.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReleaseRuleTest,
    ::testing::Values(
        ReleaseCase{
            "SustainOnThenOff", {{0, kSustain}}, {0x0001, 0x0000}, {0x007F40B0, 0x000040B0}},
        ReleaseCase{"ControllerWithoutReleaseValue",
                    {{0, Slot(K::Controller, 0, 64, 127, std::nullopt)}},
                    {0x0001, 0x0000},
                    {0x007F40B0}},
        ReleaseCase{"NoteOnEndsAtVelocityZero",
                    {{0, Slot(K::NoteOn, 2, 60, 100, 0)}},
                    {0x0001, 0x0000},
                    {0x00643C92, 0x00003C92}},
        ReleaseCase{"NoteOnWithoutReleaseValue",
                    {{0, Slot(K::NoteOn, 2, 60, 100, std::nullopt)}},
                    {0x0001, 0x0000},
                    {0x00643C92}},
        ReleaseCase{"NoteOffWithReleaseValue",
                    {{0, Slot(K::NoteOff, 0, 60, 0, 64)}},
                    {0x0001, 0x0000},
                    {0x00003C80, 0x00403C80}},
        ReleaseCase{"PolyPressureBackToZero",
                    {{0, Slot(K::PolyPressure, 15, 60, 90, 0)}},
                    {0x0001, 0x0000},
                    {0x005A3CAF, 0x00003CAF}},
        ReleaseCase{"ProgramChangeSendsNoRelease",
                    {{0, Slot(K::Program, 9, 12, 64, 0)}},
                    {0x0001, 0x0000},
                    {0x00400CC9}},
        ReleaseCase{"KindAboveFourSendsNoRelease",
                    {{0, Assignment{.kind = 7, .data1 = 1, .data2 = 2, .active = 1, .release = 0}}},
                    {0x0001, 0x0000},
                    {0x00020100}},
        ReleaseCase{"InactiveSlotSendsNeither",
                    {{0, Slot(K::NoteOn, 0, 60, 100, 0, 0)}},
                    {0x0001, 0x0000},
                    {}},
        ReleaseCase{"HighestReleaseValue",
                    {{0, Slot(K::Controller, 0, 1, 0, 127)}},
                    {0x0001, 0x0000},
                    {0x000001B0, 0x007F01B0}},
        // A chord's release comes when its last pedal is up, not when the first one lifts.
        ReleaseCase{"ChordReleasedPedalByPedal",
                    {{2, kSustain}},
                    {0x0003, 0x0002, 0x0000},
                    {0x007F40B0, 0x000040B0}},
        // Pedal 2 came after pedal 1's press counted: button 3 was never pressed, so its release
        // value means nothing, and button 1's press (without one) ends in silence.
        ReleaseCase{"SecondCombinationsReleaseValueIsNotSent",
                    {{0, Slot(K::NoteOn, 0, 60, 100, std::nullopt)}, {2, kSustain}},
                    {0x0001, 0x0103, 0x0101, 0x0100},
                    {0x00643C90}},
        ReleaseCase{"FirstCombinationsReleaseEndsTheChord",
                    {{0, kSustain}, {2, Slot(K::NoteOn, 0, 60, 100, 0)}},
                    {0x0001, 0x0103, 0x0101, 0x0100},
                    {0x007F40B0, 0x000040B0}},
        // All pedals reported up twice (an armed report): one release.
        ReleaseCase{"OneReleasePerPress",
                    {{0, kSustain}},
                    {0x0001, 0x0000, 0x0000, 0x0001, 0x0000},
                    {0x007F40B0, 0x000040B0, 0x007F40B0, 0x000040B0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreFixture, ReleaseIsDueAtTheMomentOfTheReportThatEndsThePress) {
    map.Set(0, kSustain);
    const auto down = std::chrono::steady_clock::time_point(std::chrono::milliseconds(1000));
    const auto up = down + std::chrono::milliseconds(250);
    pedals.HandlePedals(0x0001, down);
    pedals.HandlePedals(0x0000, up);
    EXPECT_EQ(sink.times, (std::vector<MessageTime>{down, up}));
    EXPECT_EQ(sink.roles, (std::vector<MessageRole>{MessageRole::Press, MessageRole::OwedRelease}));
    EXPECT_EQ(indicator, (std::vector<int>{0, -1}));
}

// A press the output did not take (no device open) sent nothing, so its release has nothing to
// end: neither the pedals' release nor a ReleaseHeld sends one, even once the output takes
// messages again.
TEST_F(CoreFixture, APressTheOutputDidNotTakeArmsNoRelease) {
    map.Set(0, kSustain);
    sink.taking = false;
    pedals.HandlePedals(0x0001);
    sink.taking = true;
    pedals.ReleaseHeld();
    pedals.HandlePedals(0x0000);
    pedals.HandlePedals(0x0001);
    pedals.HandlePedals(0x0000);
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{0x007F40B0, 0x000040B0}));
}

// What the press sent is what its release ends: a slot edited, or replaced by a preset load,
// while the pedal is down still gets the release of the message that went out.
TEST_F(CoreFixture, EditsDuringAPressEndTheMessageThatWasSent) {
    map.Set(0, Slot(K::NoteOn, 0, 60, 100, 0));
    pedals.HandlePedals(0x0001);
    // Changed while the pedal is down: the release must still end note 60 with value 0, as
    // 0x00003C90, and not note 62 with value 10. A note ended under another number would go on
    // sounding.
    map.Set(0, Slot(K::NoteOn, 0, 62, 100, 10));
    pedals.HandlePedals(0x0000);
    map.Set(0, Slot(K::NoteOn, 0, 62, 100, std::nullopt));
    pedals.HandlePedals(0x0001);
    // The reverse case: the press went out without a release value, so one stored during it must
    // not send anything. The last word is therefore the press of note 62 (0x3E).
    map.Set(0, kSustain);
    pedals.HandlePedals(0x0000);
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{0x00643C90, 0x00003C90, 0x00643E90}));
}

TEST_F(CoreFixture, ReleaseHeldSendsTheReleaseOnceAtOnceAndKeepsThePressLatched) {
    map.Set(0, kSustain);
    map.Set(1, kSustain);
    pedals.ReleaseHeld(); // nothing held
    const auto down = std::chrono::steady_clock::time_point(std::chrono::milliseconds(5));
    pedals.HandlePedals(0x0001, down);
    // Sends the release without a moment, recorded as nullopt, because no report caused it. The
    // second call finds it already sent and adds nothing.
    pedals.ReleaseHeld();
    pedals.ReleaseHeld();
    pedals.HandlePedals(0x0003); // still the same press
    pedals.HandlePedals(0x0000); // its release has gone already
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{0x007F40B0, 0x000040B0}));
    EXPECT_EQ(sink.times, (std::vector<MessageTime>{down, std::nullopt}));
    // Combination 2 selects slot 1, which is why that slot was filled as well.
    pedals.HandlePedals(0x0002);
    EXPECT_EQ(sent.size(), 3u); // armed again by the release
}

TEST_F(CoreFixture, RearmSendsTheHeldReleaseFirst) {
    map.Set(0, kSustain);
    pedals.HandlePedals(0x0001);
    EXPECT_EQ(pedals.OwedRelease(), 0x000040B0u);
    pedals.Rearm(0x0001);
    EXPECT_EQ(pedals.OwedRelease(), std::nullopt);
    // The pedal still down is no press; its lift sends nothing.
    pedals.HandlePedals(0x0000);
    pedals.HandlePedals(0x0001);
    pedals.Rearm(0x0000);
    pedals.Rearm(0x0000);
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{0x007F40B0, 0x000040B0, 0x007F40B0, 0x000040B0}));
}

// The pedal thread replaces the assignments whole: the next press sends the new ones, and a
// press held across the change ends with the release of what it sent.
TEST_F(CoreFixture, ASnapshotReplacesTheAssignmentsForTheNextPress) {
    map.Set(0, kSustain);
    pedals.HandlePedals(0x0001);
    AssignmentSnapshot next;
    next.assignments.Set(0, Slot(K::NoteOn, 0, 60, 100, 0));
    pedals.Use(next, SnapshotChange::NewPreset);
    map.Set(0, Slot(K::Program, 0, 1, 0, std::nullopt)); // the old map is no longer read
    pedals.HandlePedals(0x0000);
    pedals.HandlePedals(0x0001);
    pedals.HandlePedals(0x0000);
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{0x007F40B0, 0x000040B0, 0x00643C90, 0x00003C90}));
}

TEST_F(CoreFixture, MapKeepsReleaseValuesUpTo127Only) {
    // A MIDI data byte ends at 127. A release value above that is dropped, not cut to 127, so 128
    // and 255 both leave the slot without a release.
    map.Set(0, Slot(K::Controller, 0, 64, 127, 128));
    map.Set(1, Slot(K::Controller, 0, 64, 127, 255));
    map.Set(2, Slot(K::Controller, 0, 64, 127, 127));
    EXPECT_EQ(map.At(0).release, std::nullopt);
    EXPECT_EQ(map.At(1).release, std::nullopt);
    EXPECT_EQ(map.At(2).release, 127);
    // Without a value there is no release word. Slot 2 puts 127 (0x7F) in the last byte, which
    // here equals the press's own word, and index 15, past the last slot, gives nullopt too.
    EXPECT_EQ(map.ReleaseWord(0), std::nullopt);
    EXPECT_EQ(map.ReleaseWord(2), 0x007F40B0u);
    EXPECT_EQ(map.ReleaseWord(15), std::nullopt);
}

} // namespace
