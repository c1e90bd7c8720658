#include "core/PedalHandler.h"

#include "core/PedalState.h"

namespace quorvane {

PedalHandler::PedalHandler(const AssignmentMap& assignments, ShortMessageSink& sink)
    : assignments_(&assignments), sink_(sink) {}

void PedalHandler::HandlePedals(std::uint32_t pedalState, MessageTime when) {
    const int combination = static_cast<int>(pedalState & kPedalStateMask);
    // Latched: while any pedal is held, nothing else counts until all are up.
    if (heldCombination_ != 0 && combination != 0)
        return;
    // The message first: whatever the indicator's listener does never delays it. A release
    // ends the message that was sent, whatever the slot holds by now.
    if (combination != 0) {
        const auto slot = static_cast<std::size_t>(combination - 1);
        // A press the output did not take ended nothing that a release would have to end.
        if (assignments_->SendAssignment(slot, sink_, when))
            pendingRelease_ = assignments_->ReleaseWord(slot);
        else
            pendingRelease_.reset();
    } else if (pendingRelease_) {
        sink_.SendShortMessage(*pendingRelease_, when, MessageRole::OwedRelease);
        pendingRelease_.reset();
    }
    if (indicator_)
        indicator_(combination - 1);
    heldCombination_ = combination;
}

void PedalHandler::ReleaseHeld() {
    if (!pendingRelease_)
        return;
    sink_.SendShortMessage(*pendingRelease_, std::nullopt, MessageRole::OwedRelease);
    pendingRelease_.reset();
}

void PedalHandler::Rearm(std::uint32_t pedalsDown) {
    ReleaseHeld();
    heldCombination_ = static_cast<int>(pedalsDown & kPedalStateMask);
}

void PedalHandler::Use(const AssignmentSnapshot& snapshot, SnapshotChange /*change*/) {
    assignments_ = &snapshot.assignments;
}

} // namespace quorvane
