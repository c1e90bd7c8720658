#pragma once

#include "core/AssignmentMap.h"
#include "core/ShortMessage.h"

#include <cstdint>
#include <functional>

namespace quorvane {

// The press rule: turns pedalboard reports into sends. Only the first combination reported
// after all pedals were up counts; it sends its assignment once, then moves the indicator. While
// any pedal is held nothing else counts, and releasing sends nothing.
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
    // flags in bits 8-11 and everything else are ignored. A press's message is due at the
    // report's moment, when it has one.
    void HandlePedals(std::uint32_t pedalState, MessageTime when = {});

    // Back to armed, whatever reports came before.
    void Rearm() { heldCombination_ = 0; }

private:
    const AssignmentMap& assignments_;
    ShortMessageSink& sink_;
    IndicatorListener indicator_;
    // The combination accepted last, 1-15, while any pedal is held; 0 is armed.
    int heldCombination_ = 0;
};

} // namespace quorvane
