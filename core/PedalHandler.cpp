#include "core/PedalHandler.h"

#include "core/PedalState.h"

namespace quorvane {

PedalHandler::PedalHandler(const AssignmentMap& assignments, ShortMessageSink& sink)
    : assignments_(assignments), sink_(sink) {}

void PedalHandler::HandlePedals(std::uint32_t pedalState, MessageTime when) {
    const int combination = static_cast<int>(pedalState & kPedalStateMask);
    // Latched: while any pedal is held, nothing else counts until all are up.
    if (heldCombination_ != 0 && combination != 0)
        return;
    // The message first: whatever the indicator's listener does never delays it.
    if (combination != 0)
        assignments_.SendAssignment(static_cast<std::size_t>(combination - 1), sink_, when);
    if (indicator_)
        indicator_(combination - 1);
    heldCombination_ = combination;
}

} // namespace quorvane
