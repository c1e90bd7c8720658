// Toggles, holds and steps in the press rule, on a clock the test moves: each case plays reports
// at given moments and wakes the rule whenever Due() asks, as the pedal loop does.
#include "CoreFixture.h"

#include <chrono>
#include <ostream>
#include <string>

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

using K = MessageKind;
using Time = PedalHandler::TimePoint;
constexpr std::chrono::milliseconds kHold{500};

Time At(int ms) {
    return Time(std::chrono::milliseconds(10'000 + ms));
}

Assignment Message(K kind, std::uint8_t data1, std::uint8_t data2,
                   std::optional<std::uint8_t> release = std::nullopt) {
    return {
        .kind = KindByte(kind), .data1 = data1, .data2 = data2, .active = 1, .release = release};
}

Assignment Toggle(K kind, std::uint8_t data1, std::uint8_t data2,
                  std::optional<std::uint8_t> release = std::nullopt) {
    Assignment a = Message(kind, data1, data2, release);
    a.toggle = true;
    return a;
}

Assignment Step(PresetStep step) {
    return {.step = step};
}

Assignment WithHold(Assignment a, std::uint8_t slot) {
    a.hold = slot;
    return a;
}

// One message as it reached the sink: its word, its moment in ms of the case's clock and
// whether it was owed.
struct Sent {
    std::uint32_t word;
    int atMs;
    bool owed = false;
    bool operator==(const Sent&) const = default;
};

void PrintTo(const Sent& s, std::ostream* os) {
    *os << "{0x" << std::hex << s.word << std::dec << " at " << s.atMs << (s.owed ? " owed}" : "}");
}

struct Report {
    std::uint32_t state;
    int atMs;
};

struct ModeCase {
    const char* name;
    std::vector<std::pair<int, Assignment>> slots;
    std::vector<Report> reports;
    std::vector<Sent> sent;
    std::vector<int> steps = {};                    // +1 next, -1 previous
    std::vector<std::pair<int, bool>> toggles = {}; // slot, on
    bool wakes = true; // false: the loop never wakes the rule; only the reports come
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class PressModeTest : public CoreFixture, public ::testing::WithParamInterface<ModeCase> {
protected:
    PressModeTest() {
        pedals.SetHoldTime(kHold);
        pedals.SetStepListener([this](PresetStep s) { steps.push_back(static_cast<int>(s)); });
        pedals.SetToggleListener([this](std::size_t slot, bool on) {
            toggles.emplace_back(static_cast<int>(slot), on);
        });
    }
    // The loop: whatever is due by `ms` is reached first, at the moment it was due.
    void WakeUntil(int ms) {
        while (const auto due = pedals.Due()) {
            if (*due > At(ms))
                return;
            pedals.Reach(*due);
        }
    }
    std::vector<Sent> SentSoFar() const {
        std::vector<Sent> out;
        for (std::size_t i = 0; i < sink.words.size(); ++i) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(*sink.times[i] - At(0));
            out.push_back({sink.words[i], static_cast<int>(ms.count()),
                           sink.roles[i] == MessageRole::OwedRelease});
        }
        return out;
    }

    std::vector<int> steps;
    std::vector<std::pair<int, bool>> toggles;
};

TEST_P(PressModeTest, ActsAsTheCaseSays) {
    const ModeCase& c = GetParam();
    for (const auto& [slot, assignment] : c.slots)
        map.Set(static_cast<std::size_t>(slot), assignment);
    for (const Report& r : c.reports) {
        if (c.wakes)
            WakeUntil(r.atMs);
        pedals.HandlePedals(r.state, At(r.atMs));
    }
    if (c.wakes)
        WakeUntil(60'000);
    EXPECT_EQ(SentSoFar(), c.sent);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(toggles, c.toggles);
    EXPECT_EQ(pedals.Due(), std::nullopt);
}

// Button 1 is slot 0 (pedal 1), button 3 slot 2 (pedals 1 and 2); the holds below all act as
// button 8, slot 7.
const Assignment kCc80 = Toggle(K::Controller, 80, 127);
const Assignment kSustain = Message(K::Controller, 64, 127, 0);
const Assignment kNote = Message(K::NoteOn, 60, 100);

INSTANTIATE_TEST_SUITE_P(
    Modes, PressModeTest,
    ::testing::Values(
        ModeCase{"ToggleAlternatesAndSendsNothingAtRelease",
                 {{0, kCc80}},
                 {{1, 0}, {0, 50}, {1, 100}, {0, 150}, {1, 200}, {0, 250}},
                 {{0x7F50B0, 0}, {0x0050B0, 100, true}, {0x7F50B0, 200}},
                 {},
                 {{0, true}, {0, false}, {0, true}}},
        ModeCase{"ToggleOffSendsTheReleaseValue",
                 {{0, Toggle(K::NoteOn, 60, 100, 30)}},
                 {{1, 0}, {0, 50}, {1, 100}, {0, 150}},
                 {{0x643C90, 0}, {0x1E3C90, 100, true}},
                 {},
                 {{0, true}, {0, false}}},
        // Not offered for Program Change: a preset that asks for it gets a plain button.
        ModeCase{"ProgramChangeDoesNotToggle",
                 {{0, Toggle(K::Program, 5, 0)}},
                 {{1, 0}, {0, 50}, {1, 100}, {0, 150}},
                 {{0x0005C0, 0}, {0x0005C0, 100}}},
        ModeCase{"InactiveToggleSendsNothing",
                 {{0,
                   [] {
                       Assignment a = kCc80;
                       a.active = 0;
                       return a;
                   }()}},
                 {{1, 0}, {0, 50}},
                 {}},
        ModeCase{"HoldReachedActsAsItsButtonWhenTheTimeIsUp",
                 {{0, WithHold(kNote, 7)}, {7, kSustain}},
                 {{1, 0}, {0, 800}},
                 {{0x7F40B0, 500}, {0x0040B0, 800, true}}},
        ModeCase{"HoldNotReachedActsAsItselfAtTheRelease",
                 {{0, WithHold(Message(K::NoteOn, 60, 100, 0), 7)}, {7, kSustain}},
                 {{1, 0}, {0, 499}},
                 {{0x643C90, 499}, {0x003C90, 499, true}}},
        ModeCase{"ReleaseAtTheHoldsEndIsHeld",
                 {{0, WithHold(kNote, 7)}, {7, kSustain}},
                 {{1, 0}, {0, 500}},
                 {{0x7F40B0, 500}, {0x0040B0, 500, true}}},
        // One pedal of the chord up, the other still down when the time is up: held.
        ModeCase{"HoldOfAChord",
                 {{2, WithHold(kNote, 7)}, {7, kSustain}},
                 {{3, 0}, {2, 200}, {3, 300}, {1, 400}, {0, 900}},
                 {{0x7F40B0, 500}, {0x0040B0, 900, true}}},
        ModeCase{"HoldToAStep",
                 {{0, WithHold(kNote, 7)}, {7, Step(PresetStep::Next)}},
                 {{1, 0}, {0, 700}, {1, 1000}, {0, 1100}},
                 {{0x643C90, 1100}},
                 {1}},
        ModeCase{"HoldToAToggle",
                 {{0, WithHold(kNote, 7)}, {7, kCc80}},
                 {{1, 0}, {0, 600}, {1, 1000}, {0, 1700}},
                 {{0x7F50B0, 500}, {0x0050B0, 1500, true}},
                 {},
                 {{7, true}, {7, false}}},
        // The held button's own hold is not followed; pressed short, that button acts at its
        // release.
        ModeCase{"OnlyOneHoldIsFollowed",
                 {{0, WithHold(kNote, 1)}, {1, WithHold(kCc80, 7)}, {7, kSustain}},
                 {{1, 0}, {0, 2000}, {2, 3000}, {0, 3100}},
                 {{0x7F50B0, 500}, {0x0050B0, 3100, true}},
                 {},
                 {{1, true}, {1, false}}},
        // A busy loop that never woke the rule: the release, stamped past the end, still comes
        // second.
        ModeCase{"ReleaseHandledAfterTheHoldsEndWithoutAWake",
                 {{0, WithHold(kNote, 7)}, {7, kSustain}},
                 {{1, 0}, {0, 650}},
                 {{0x7F40B0, 500}, {0x0040B0, 650, true}},
                 {},
                 {},
                 false},
        ModeCase{"StepsSendNothing",
                 {{3, Step(PresetStep::Next)}, {4, Step(PresetStep::Previous)}},
                 {{4, 0}, {0, 50}, {5, 100}, {0, 150}, {4, 200}, {0, 250}},
                 {},
                 {1, -1, 1}},
        // Buttons without a hold speak at once, as ever, also in a preset with holds.
        ModeCase{"OthersDoNotWait",
                 {{0, WithHold(kNote, 7)}, {1, kSustain}},
                 {{2, 0}, {0, 40}},
                 {{0x7F40B0, 0}, {0x0040B0, 40, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A message the output did not take changed nothing on the device: a toggle does not flip, and
// a held action arms no release.
TEST_F(CoreFixture, WhatTheOutputDidNotTakeChangesNothing) {
    std::vector<std::pair<std::size_t, bool>> toggled;
    pedals.SetToggleListener([&](std::size_t slot, bool on) { toggled.emplace_back(slot, on); });
    pedals.SetHoldTime(kHold);
    map.Set(0, kCc80);
    map.Set(1, WithHold(kNote, 7));
    map.Set(7, kSustain);
    sink.taking = false;
    pedals.HandlePedals(0x1, At(0));
    pedals.HandlePedals(0x0, At(50));
    pedals.HandlePedals(0x2, At(100));
    pedals.Reach(At(600));
    sink.taking = true;
    pedals.HandlePedals(0x0, At(700));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(toggled.empty());
    EXPECT_FALSE(pedals.ToggleOn(0));
    // Taken again: the toggle starts from off.
    pedals.HandlePedals(0x1, At(800));
    EXPECT_EQ(sent, std::vector<std::uint32_t>{0x7F50B0});
    EXPECT_TRUE(pedals.ToggleOn(0));
}

// A new preset turns every toggle off and sends nothing for it, and ends a hold that waits; an
// edit keeps the toggles that still toggle.
TEST_F(CoreFixture, NewAssignmentsSayWhetherTheToggleStateStays) {
    std::vector<std::pair<std::size_t, bool>> toggled;
    pedals.SetToggleListener([&](std::size_t slot, bool on) { toggled.emplace_back(slot, on); });
    map.Set(0, kCc80);
    map.Set(1, Toggle(K::Controller, 81, 127));
    map.Set(2, WithHold(kNote, 7));
    map.Set(7, kSustain);
    for (const std::uint32_t state : {0x1u, 0x0u, 0x2u, 0x0u})
        pedals.HandlePedals(state, At(0));
    ASSERT_TRUE(pedals.ToggleOn(0) && pedals.ToggleOn(1));

    Assignment plain = map.At(1);
    plain.toggle = false;
    map.Set(1, plain);
    pedals.Assign(map, SnapshotChange::Edit);
    EXPECT_TRUE(pedals.ToggleOn(0));
    EXPECT_FALSE(pedals.ToggleOn(1));

    pedals.HandlePedals(0x3, At(1000));
    ASSERT_EQ(pedals.Due(), At(1500));
    const AssignmentMap next = map;
    pedals.Assign(next, SnapshotChange::NewPreset);
    EXPECT_FALSE(pedals.ToggleOn(0));
    EXPECT_EQ(pedals.Due(), std::nullopt);
    pedals.Reach(At(2000));
    pedals.HandlePedals(0x0, At(2100));
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{0x7F50B0, 0x7F51B0}));
    EXPECT_EQ(toggled, (std::vector<std::pair<std::size_t, bool>>{
                           {0, true}, {1, true}, {1, false}, {0, false}}));
    // The rule reads the new map: a press of button 1 turns its toggle on again.
    pedals.HandlePedals(0x1, At(3000));
    EXPECT_EQ(sent.back(), 0x7F50B0u);
}

// Nothing stays held: a held action's release goes once when its pedals' release cannot come;
// a hold that waits ends and sends nothing, now or at its release.
TEST_F(CoreFixture, ReleaseHeldEndsAHeldActionAndAWaitingHoldSendsNothing) {
    map.Set(0, WithHold(kNote, 7));
    map.Set(7, kSustain);
    pedals.HandlePedals(0x1, At(0));
    pedals.Reach(At(500));
    pedals.ReleaseHeld();
    pedals.ReleaseHeld();
    pedals.HandlePedals(0x0, At(900));
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{0x7F40B0, 0x0040B0}));
    EXPECT_EQ(sink.times.back(), std::nullopt);

    pedals.HandlePedals(0x1, At(1000));
    pedals.ReleaseHeld();
    EXPECT_EQ(pedals.Due(), std::nullopt);
    pedals.Reach(At(2000));
    pedals.HandlePedals(0x0, At(2100));
    EXPECT_EQ(sent.size(), 2u);
    // Armed again by the release.
    pedals.HandlePedals(0x1, At(3000));
    pedals.Reach(At(3500));
    EXPECT_EQ(sent.size(), 3u);
}

// A press that comes without a moment cannot be timed: nothing is due, and the release decides.
TEST_F(CoreFixture, HoldWithoutAMomentActsAsItselfAtTheRelease) {
    map.Set(0, WithHold(kNote, 7));
    map.Set(7, kSustain);
    pedals.HandlePedals(0x1);
    EXPECT_EQ(pedals.Due(), std::nullopt);
    pedals.Reach(At(60'000));
    EXPECT_TRUE(sent.empty());
    pedals.HandlePedals(0x0);
    EXPECT_EQ(sent, std::vector<std::uint32_t>{0x643C90});
}

// The program answers a step by loading another preset: from inside the listener it sends the
// held releases and hands over the new assignments, and the rule goes on from there.
TEST_F(CoreFixture, AStepListenerMayLoadTheNextPreset) {
    AssignmentMap second;
    second.Set(0, kSustain);
    map.Set(0, kSustain);
    map.Set(1, kCc80);
    map.Set(3, Step(PresetStep::Next));
    pedals.SetStepListener([&](PresetStep) {
        pedals.ReleaseHeld();
        pedals.Assign(second, SnapshotChange::NewPreset);
    });
    for (const std::uint32_t state : {0x2u, 0x0u, 0x4u, 0x0u, 0x1u, 0x0u})
        pedals.HandlePedals(state, At(0));
    EXPECT_FALSE(pedals.ToggleOn(1));
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{0x7F50B0, 0x7F40B0, 0x0040B0}));
}

TEST_F(CoreFixture, MapKeepsOnlyHoldsAndStepsThatMeanSomething) {
    map.Set(0, WithHold(kNote, 0));
    map.Set(1, WithHold(kNote, 15));
    map.Set(2, WithHold(kNote, 14));
    Assignment activeStep = kNote;
    activeStep.step = PresetStep::Next;
    map.Set(3, activeStep);
    map.Set(4, Step(static_cast<PresetStep>(2)));
    map.Set(5, Step(PresetStep::Previous));
    EXPECT_EQ(map.At(0).hold, std::nullopt);
    EXPECT_EQ(map.At(1).hold, std::nullopt);
    EXPECT_EQ(map.At(2).hold, 14);
    EXPECT_EQ(map.At(3).step, PresetStep::None);
    EXPECT_EQ(map.At(3).active, 1);
    EXPECT_EQ(map.At(4).step, PresetStep::None);
    EXPECT_EQ(map.At(5).step, PresetStep::Previous);
    // A toggle's off word: its release value, or 0; none where the slot does not toggle.
    map.Set(6, Toggle(K::PolyPressure, 60, 90, 5));
    map.Set(7, kCc80);
    map.Set(8, Toggle(K::Program, 1, 0));
    EXPECT_EQ(map.ToggleOffWord(6), 0x053CA0u);
    EXPECT_EQ(map.ToggleOffWord(7), 0x0050B0u);
    EXPECT_EQ(map.ToggleOffWord(8), std::nullopt);
    EXPECT_EQ(map.ToggleOffWord(15), std::nullopt);
}

} // namespace
