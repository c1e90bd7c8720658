#pragma once

#include "core/AssignmentMap.h"
#include "core/AssignmentSnapshot.h"
#include "core/ShortMessage.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace quorvane {

// The press rule: turns pedalboard reports into sends. Only the first combination reported
// after all pedals were up counts; it sends its assignment once, then moves the indicator. While
// any pedal is held nothing else counts. The report of all pedals up ends the press: it sends
// the press's release message, when its assignment had a release value at the press, and
// re-arms.
class PedalHandler {
public:
    using Clock = std::chrono::steady_clock;
    // -1 for no combination, 0-14 for combinations 1-15.
    using IndicatorListener = std::function<void(int index)>;

    PedalHandler(const AssignmentMap& assignments, ShortMessageSink& sink);

    PedalHandler(const PedalHandler&) = delete;
    PedalHandler& operator=(const PedalHandler&) = delete;

    // Where the indicator goes; unset, nothing is shown.
    void SetIndicatorListener(IndicatorListener listener) { indicator_ = std::move(listener); }

    // One report. Only bits 0-3 of the pedal-state word count (bit 0 is pedal 1); the change
    // flags in bits 8-11 and everything else are ignored. A press's message, and a release
    // message, is due at the report's moment, when it has one.
    void HandlePedals(std::uint32_t pedalState, MessageTime when = {});

    // Sends the held press's release message now, if it has one that has not gone yet, so that
    // nothing stays held when its pedals' release cannot come or must not wait (the device
    // changes, the pedalboard is gone, the program ends, a preset replaces the assignments). The
    // press stays latched: its release, when it comes, sends nothing more.
    void ReleaseHeld();

    // A fresh start, whatever reports came before: a held press's release message goes first,
    // and the pedals down at that moment (bits 0-3) are no press: the rule stays latched until
    // they are all up, and their lifts send nothing.
    void Rearm(std::uint32_t pedalsDown);

    // The assignments the next press sends, from now on; `snapshot` must stay until the next
    // one replaces it. A held press still ends with the release it took at its press.
    void Use(const AssignmentSnapshot& snapshot, SnapshotChange change);

    // The release message the held press still owes, if any.
    std::optional<std::uint32_t> OwedRelease() const { return pendingRelease_; }

    // When Reach must next be called, on the steady clock; none while nothing waits on time.
    std::optional<Clock::time_point> Due() const { return std::nullopt; }
    // The time has come to `now`: what was due by then happens.
    void Reach(Clock::time_point /*now*/) {}

private:
    const AssignmentMap* assignments_;
    ShortMessageSink& sink_;
    IndicatorListener indicator_;
    // The combination accepted last, 1-15, while any pedal is held; 0 is armed.
    int heldCombination_ = 0;
    // The held press's release message, taken when the press was sent.
    std::optional<std::uint32_t> pendingRelease_;
};

} // namespace quorvane
