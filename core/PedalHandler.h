#pragma once

#include "core/AssignmentMap.h"
#include "core/AssignmentSnapshot.h"
#include "core/HoldTime.h"
#include "core/ShortMessage.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace quorvane {

// The press rule: turns pedalboard reports into sends. Only the first combination reported
// after all pedals were up counts; its button acts once, then the indicator moves. While any
// pedal is held nothing else counts. The report of all pedals up ends the press: it sends the
// press's release message, when its assignment had a release value at the press, and re-arms.
//
// A button acts by its assignment: a step button asks for the next or the previous preset and
// sends nothing; a toggle sends its message and its off message in turn, and nothing at the
// release; any other sends its message. A button with a hold waits instead: when its pedals are
// still down the hold time after the press's moment, it acts as the hold's slot (that slot's
// own hold is not followed), stamped with that moment; when their release comes sooner, it acts
// as itself at the release's moment, and its release message follows at once. The pedals count
// as down until their release is reported, that is until it settled.
//
// The rule reads no clock: every moment comes with a report or with Reach. Listeners are told
// after the rule's state is complete, so one may call back into it.
class PedalHandler {
public:
    // -1 for no combination, 0-14 for combinations 1-15.
    using IndicatorListener = std::function<void(int index)>;
    // A step button acted: the next or the previous preset is wanted.
    using StepListener = std::function<void(PresetStep step)>;
    // A toggle's state changed: on after its message went, off after its off message went or
    // when new assignments turned it off.
    using ToggleListener = std::function<void(std::size_t slot, bool on)>;
    using TimePoint = std::chrono::steady_clock::time_point;

    PedalHandler(const AssignmentMap& assignments, ShortMessageSink& sink);

    PedalHandler(const PedalHandler&) = delete;
    PedalHandler& operator=(const PedalHandler&) = delete;

    // Where the indicator goes; unset, nothing is shown.
    void SetIndicatorListener(IndicatorListener listener) { indicator_ = std::move(listener); }
    void SetStepListener(StepListener listener) { step_ = std::move(listener); }
    void SetToggleListener(ToggleListener listener) { toggle_ = std::move(listener); }
    // How long a hold waits; HoldTime::kDefault until set.
    void SetHoldTime(std::chrono::milliseconds holdTime) { holdTime_ = holdTime; }

    // The assignments the rule reads from now on; they must outlive it or the next Assign. A
    // new preset turns every toggle off and sends nothing for one that was on; it also ends a
    // hold still waiting, which then does nothing. An edit keeps the toggles that still toggle.
    // The listener hears of every toggle turned off. A held press still ends with the release it
    // took at its press.
    void Assign(const AssignmentMap& assignments, SnapshotChange change);
    // Assign for what the pedal thread is handed: the snapshot's assignments and its hold time;
    // `snapshot` must stay until the next one replaces it.
    void Use(const AssignmentSnapshot& snapshot, SnapshotChange change);

    // One report. Only bits 0-3 of the pedal-state word count (bit 0 is pedal 1); the change
    // flags in bits 8-11 and everything else are ignored. What the report makes a button send is
    // due at the report's moment, when it has one. A press without a moment cannot be timed: a
    // button with a hold then acts as itself at its release.
    void HandlePedals(std::uint32_t pedalState, MessageTime when = {});

    // When the rule must next be woken with Reach: the end of a hold that waits; none while
    // nothing waits.
    std::optional<TimePoint> Due() const;
    // The time is now; a hold whose end has come acts, stamped with the end's moment.
    void Reach(TimePoint now);

    // Sends the held press's release message now, if it has one that has not gone yet, so that
    // nothing stays held when its pedals' release cannot come or must not wait (the device
    // changes, the pedalboard is gone, the program ends, a preset replaces the assignments). A
    // hold still waiting ends and sends nothing. The press stays latched: its release, when it
    // comes, sends nothing more.
    void ReleaseHeld();

    // A fresh start, whatever reports came before: a held press's release message goes first,
    // a hold still waiting ends, and the pedals down at that moment (bits 0-3) are no press: the
    // rule stays latched until they are all up, and their lifts send nothing.
    void Rearm(std::uint32_t pedalsDown);

    // The release message the held press still owes, if any.
    std::optional<std::uint32_t> OwedRelease() const { return pendingRelease_; }

    // Whether the slot is a toggle that is on.
    bool ToggleOn(std::size_t slot) const { return slot < kAssignmentCount && toggles_[slot]; }

private:
    // A press of a button with a hold, not yet decided.
    struct WaitingHold {
        std::size_t slot;             // the button pressed
        std::size_t target;           // the button it acts as when held
        std::optional<TimePoint> due; // none: a press without a moment, never held
    };
    // What an action leaves the listeners to hear, once the state is complete.
    struct News {
        std::optional<PresetStep> step;
        std::optional<std::size_t> toggled;
    };

    // The slot acts: a step, a toggle's next state, or its message and its release taken.
    void Act(std::size_t slot, MessageTime when, News& news);
    // Decides a waiting hold whose end has come by `now`.
    void ReachHold(TimePoint now, News& news);
    void Tell(const News& news);

    const AssignmentMap* assignments_;
    ShortMessageSink& sink_;
    IndicatorListener indicator_;
    StepListener step_;
    ToggleListener toggle_;
    std::chrono::milliseconds holdTime_ = HoldTime::kDefault;
    // The combination accepted last, 1-15, while any pedal is held; 0 is armed.
    int heldCombination_ = 0;
    // The held press's release message, taken when the press was sent.
    std::optional<std::uint32_t> pendingRelease_;
    std::optional<WaitingHold> waiting_;
    std::array<bool, kAssignmentCount> toggles_{};
};

} // namespace quorvane
