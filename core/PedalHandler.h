#pragma once

#include "core/AssignmentMap.h"
#include "core/ShortMessage.h"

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

    // Back to armed, whatever reports came before; a held press's release message goes first.
    void Rearm();

private:
    const AssignmentMap& assignments_;
    ShortMessageSink& sink_;
    IndicatorListener indicator_;
    // The combination accepted last, 1-15, while any pedal is held; 0 is armed.
    int heldCombination_ = 0;
    // The held press's release message, taken when the press was sent.
    std::optional<std::uint32_t> pendingRelease_;
};

} // namespace quorvane
